# The main job on example data. Grows with the package.
suppressPackageStartupMessages(library(dxcode))
codes <- c("V10.01", " E800", "250.00", "4011")
print(data.frame(code = codes, v = is_v_code(codes), e = is_e_code(codes),
                 numeric = is_n_code(codes)))
