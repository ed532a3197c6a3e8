# Children of 10,000 random categories, without and with the definedOnly
# filter, and membership of 1 million codes among the children of the 70
# categories 390 to 459. Prints codes per second and the ratio to plain R
# doing the same work on the same data.
#
# The filter reads "package:dxcode", so the package namespace is loaded
# without attaching it and a generated hierarchy (a random half of all the
# children of every category) is attached under that name instead.
invisible(suppressPackageStartupMessages(loadNamespace("dxcode")))
source(file.path("bench", "helpers", "common.R"))

set.seed(2024)
numeric_majors <- sprintf("%03d", 1:999)
v_majors <- sprintf("V%02d", 1:91)
e_majors <- sprintf("E%03d", 800:999)
categories <- sample(c(numeric_majors, v_majors, e_majors), 10000, replace = TRUE)

all_minors <- dx("dxcodeExpandMinorShim", "", FALSE)
e_minors <- dx("dxcodeExpandMinorShim", "", TRUE)

# Plain R: every category's major pasted to every minor of its kind.
children_in_r <- function(majors) {
  with_minors <- function(majors, minors)
    if (length(majors)) paste0(rep(majors, each = length(minors)), minors) else character()
  e <- startsWith(majors, "E")
  kids <- c(with_minors(majors[!e], all_minors), with_minors(majors[e], e_minors))
  sort(unique(kids), method = "radix")
}

every_child <- children_in_r(c(numeric_majors, v_majors, e_majors))
defined <- sort(sample(every_child, length(every_child) %/% 2), method = "radix")
attach(list(dxcodeHierarchy = data.frame(dxcode = defined, stringsAsFactors = FALSE)),
       name = "package:dxcode")

n_children <- length(children_in_r(categories))
cat(sprintf("%d categories (%d distinct), %d children, hierarchy of %d codes\n",
            length(categories), length(unique(categories)), n_children, length(defined)))

stopifnot(identical(dx("dxcodeChildrenShortCpp", categories, FALSE), children_in_r(categories)))
report_vs_plain("children", length(categories),
                median_seconds(function() dx("dxcodeChildrenShortCpp", categories, FALSE)),
                median_seconds(function() children_in_r(categories)))

filtered_in_r <- function(majors) {
  kids <- children_in_r(majors)
  kids[kids %in% defined]
}
stopifnot(identical(dx("dxcodeChildrenShortCpp", categories, TRUE), filtered_in_r(categories)))
report_vs_plain("children, definedOnly", length(categories),
                median_seconds(function() dx("dxcodeChildrenShortCpp", categories, TRUE)),
                median_seconds(function() filtered_in_r(categories)))

decimal <- dx("dxcodeShortToDecimal", categories)
report_vs_plain("decimal children", length(categories),
                median_seconds(function() dx("dxcodeChildrenDecimalCpp", decimal, FALSE), times = 3),
                median_seconds(function() dx("dxcodeShortToDecimal", children_in_r(categories)), times = 3))

codes <- dx("dxcodeRandomShort", 1e6)
reference <- as.character(390:459)
reference_children <- children_in_r(reference)
in_reference_in_r <- function(codes) codes %in% reference_children
stopifnot(identical(dx("dxcodeInReferenceCode", codes, reference, TRUE, TRUE),
                    in_reference_in_r(codes)))
cat(sprintf("%d codes against %d reference categories (%d children), %.1f%% members\n",
            length(codes), length(reference), length(reference_children),
            100 * mean(in_reference_in_r(codes))))
report_vs_plain("membership (plain R: %in% only)", length(codes),
                median_seconds(function() dx("dxcodeInReferenceCode", codes, reference, TRUE, TRUE), times = 3),
                median_seconds(function() in_reference_in_r(codes), times = 3))
cat(sprintf("  of which padding the codes (dxcodeAddLeadingZeroes): %.4f s\n",
            median_seconds(function() dx("dxcodeAddLeadingZeroes", codes, TRUE), times = 3)))
