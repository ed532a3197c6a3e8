# Errors are conditions a program can catch: the kind in the class, the
# argument at fault in `arg`, the message as ever.

test_that("typical mistakes raise a dxcode_error naming the argument at fault", {
  visits <- data.frame(id = c(1, 1, 2), code = c("4280", "25000", "4011"), poa = "Y")
  cases <- list(
    list(quote(comorbid(visits, "charlson", code = "nope")), "code", "column",
         "`code` must name a column of `x`; 'nope' not found"),
    list(quote(comorbid(visits, "charlsen")), "map", "method", NULL),
    list(quote(comorbidity_score(visits, "charlsen")), "method", "method", NULL),
    list(quote(comorbid(visits, "charlson", id = "who")), "id", "column", NULL),
    list(quote(comorbid(visits, "charlson", poa = "present")), "poa", "column", NULL),
    list(quote(comorbid(visits, "charlson", aggregate = NA)), "aggregate", "argument",
         "`aggregate` must be TRUE or FALSE, not a logical NA"),
    list(quote(charlson_score(visits, prr = "proc")), "prr", "argument",
         "`prr` is no argument of charlson_score() or comorbid()"),
    list(quote(comorbid_history(visits, "charlson", order = "when")), "order", "column", NULL),
    list(quote(comorbid(data.frame(id = 1, code = "4280", dx = 2), "pccc_v3.1", dx = "dx",
                        icd = 9)), "dx", "column", NULL)
  )
  for (case in cases) {
    caught <- tryCatch(eval(case[[1L]]), dxcode_error = function(e) e)
    label <- deparse(case[[1L]])
    expect_s3_class(caught, c(paste0("dxcode_error_", case[[3L]]), "dxcode_error", "error"))
    expect_identical(caught$arg, case[[2L]], label = label)
    expect_identical(caught$kind, case[[3L]], label = label)
    if (!is.null(case[[4L]])) expect_identical(conditionMessage(caught), case[[4L]])
  }
})
