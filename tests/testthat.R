library(testthat)
library(dxcode)

test_check("dxcode")
