# The standard maps reach comorbid(), which needs the children of codes.
skip_without_children <- function()
  skip_if_not_implemented("dxcode_dxcodeChildrenCpp", "001", TRUE, FALSE)
