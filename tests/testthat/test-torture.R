# Every routine under gctorture(TRUE): the collector runs at every allocation,
# so an R object that the native code holds unprotected is reclaimed and
# reused at once, and the result (or error message) changes or R crashes.
# Slow, so only `make torture` runs it (DXCODE_TORTURE=true).

skip_if_not(identical(Sys.getenv("DXCODE_TORTURE"), "true"), "set DXCODE_TORTURE=true to run")

# The value of the call, or its error message; random routines start from the
# same seed on every run.
call_outcome <- function(name, args, torture) {
  set.seed(42)
  if (torture) {
    gctorture(TRUE)
    on.exit(gctorture(FALSE))
  }
  tryCatch(list(value = call_routine(name, args)),
           error = function(e) list(error = conditionMessage(e)))
}

# The same arguments given in forms that the entry layer converts by calling
# R (as.character, as.list, coercion), and a set whose first argument is refused
# by every kind but the any-value kind, so the error path runs too.
converted_form <- list(charvec = as.factor, list = as.character, intvec = as.numeric,
                       intarray = as.numeric, logical = as.integer, integer = as.numeric)

argument_variants <- function(args, kinds) {
  converted <- Map(function(a, k) if (is.null(converted_form[[k]])) a else converted_form[[k]](a),
                   args, kinds)
  refused <- args
  if (length(args)) refused[[1L]] <- list(function() NULL)
  list(valid = args, converted = converted, refused = refused)
}

routines <- routine_table()

# Valid calls along further paths of the visit routines: factor codes, a map
# without names and more comorbidities than one machine word of flags, visits
# not aggregated.
more_valid <- list(
  dxcodeComorbidShortCpp = list(
    valid = list(data.frame(visit = c("b", "a", "b"), code = factor(c("x", "y", "x"))),
                 list(1L, 2:3), "visit", "code", 1L, 1L, 1L, FALSE),
    valid = list(valid_visits(c(1L, 4L, 2L, 9L, 5L)),
                 setNames(lapply(1:70, function(i) i %% 11L), 1:70), "visit", "code", 1L, 1L, 1L, TRUE)),
  dxcodeLongToWideCpp = list(
    valid = list(valid_visits(c("25000", "V1001", NA, "E8001", "4011")), "visit", "code", FALSE)))

test_that("every routine gives the same outcome under gctorture", {
  for (i in seq_len(nrow(routines))) {
    name <- routines$name[i]
    variants <- argument_variants(valid_args(routines, i), routines$kinds[[i]])
    variants <- c(variants, more_valid[[name]])
    for (v in seq_along(variants)) {
      variant <- names(variants)[v]
      args <- variants[[v]]
      plain <- call_outcome(name, args, torture = FALSE)
      if (variant == "valid") expect_null(plain$error, label = paste(name, "on valid arguments"))
      expect_identical(call_outcome(name, args, torture = TRUE), plain,
                       label = paste(name, variant, "under gctorture"))
    }
  }
})
