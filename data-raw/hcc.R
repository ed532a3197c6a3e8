# Builds the CMS-HCC data sets (cms_hcc_codes, cms_hcc_hierarchies,
# cms_hcc_coefficients, cms_hcc_labels, cms_hcc_edits, cms_hcc_groups,
# cms_hcc_interactions) from the tables in data-raw/cms-hcc/ (origin and
# licence in its README.md). Run from the top directory:
#
#   Rscript data-raw/hcc.R
#
# Every table is keyed by payment year and model, so that a later year's
# tables are rows added here.

folder <- file.path("data-raw", "cms-hcc")
payment_year <- 2026L
read_table <- function(name)
  utils::read.delim(file.path(folder, name), colClasses = "character", na.strings = "",
                    quote = "")

# The models' names in the tables, and as the data sets name them.
model_names <- c("CMS-HCC Model V24" = "V24", "CMS-HCC Model V28" = "V28",
                 "CMS-HCC ESRD Model V24" = "ESRD_V24", "RxHCC Model V08" = "RxHCC_V08")
model_of <- function(name) {
  model <- unname(model_names[name])
  if (anyNA(model)) stop("unknown model name: ", name[is.na(model)][1L])
  model
}
keyed <- function(model, ...)
  data.frame(payment_year = payment_year, model = model, ..., stringsAsFactors = FALSE)
ordered_rows <- function(x, ...) {
  x <- x[do.call(order, list(...)), ]
  rownames(x) <- NULL
  x
}

codes <- read_table("dx_to_cc_py2026.tsv")
cms_hcc_codes <- keyed(model_of(codes$model_name), code = codes$icd10cm,
                       cc = as.integer(codes$cc))
cms_hcc_codes <- ordered_rows(cms_hcc_codes, cms_hcc_codes$model, cms_hcc_codes$code,
                              cms_hcc_codes$cc)
stopifnot(!anyNA(cms_hcc_codes$cc), grepl("^[A-Z][0-9A-Z]{2,6}$", cms_hcc_codes$code),
          !anyDuplicated(cms_hcc_codes[c("model", "code", "cc")]))

hierarchies <- read_table("hierarchies_py2026.tsv")
cms_hcc_hierarchies <- keyed(model_of(hierarchies$model_name),
                             parent = as.integer(hierarchies$cc_parent),
                             child = as.integer(hierarchies$cc_child_zeroed))
cms_hcc_hierarchies <- ordered_rows(cms_hcc_hierarchies, cms_hcc_hierarchies$model,
                                    cms_hcc_hierarchies$parent, cms_hcc_hierarchies$child)

coefficients <- read_table("coefficients_py2026.tsv")
cms_hcc_coefficients <- keyed(model_of(coefficients$model_name), segment = coefficients$segment,
                              variable = coefficients$variable,
                              value = as.numeric(coefficients$value),
                              occurrence = as.integer(coefficients$occurrence_in_source))
cms_hcc_coefficients <- ordered_rows(cms_hcc_coefficients, cms_hcc_coefficients$model,
                                     cms_hcc_coefficients$segment, cms_hcc_coefficients$variable,
                                     cms_hcc_coefficients$occurrence)
# Relative factors have 3 decimals, so that sums of them are exact there.
stopifnot(!anyNA(cms_hcc_coefficients$value),
          all(abs(cms_hcc_coefficients$value * 1000 - round(cms_hcc_coefficients$value * 1000)) < 1e-6))

labels <- read_table("labels_py2026.tsv")
cms_hcc_labels <- keyed(model_of(labels$model_name), cc = as.integer(labels$cc),
                        label = labels$label)
cms_hcc_labels <- ordered_rows(cms_hcc_labels, cms_hcc_labels$model, cms_hcc_labels$cc)

edits <- read_table("age_sex_edits.tsv")
cms_hcc_edits <- keyed(model_of(edits$model_name), code = edits$icd10cm,
                       sex = as.integer(edits$sex_1M_2F),
                       age_min = as.integer(edits$applies_if_age_at_least),
                       age_max = as.integer(edits$applies_if_age_at_most),
                       action = edits$action, cc = as.integer(edits$cc_override))
stopifnot(cms_hcc_edits$action %in% c("invalid", "override"),
          is.na(cms_hcc_edits$cc) == (cms_hcc_edits$action == "invalid"))
# Each code's edits share one action and one category, so that an edit that
# applies says the same whichever of its rows holds.
same <- tapply(paste(cms_hcc_edits$action, cms_hcc_edits$cc),
               paste(cms_hcc_edits$model, cms_hcc_edits$code), function(x) length(unique(x)))
stopifnot(all(same == 1L))

groups <- read_table("groups.tsv")
cms_hcc_groups <- keyed(groups$model, group = groups$group, cc = as.integer(groups$cc))
interactions <- read_table("interactions.tsv")
cms_hcc_interactions <- keyed(interactions$model, variable = interactions$variable,
                              first = interactions$first, second = interactions$second)
# Every part is a group or DISABLED, and every interaction a variable of
# the model's coefficients; every variable of the coefficients of V24 and V28
# is then a term that the score computes.
stopifnot(c(cms_hcc_interactions$first, cms_hcc_interactions$second) %in%
            c(cms_hcc_groups$group, "DISABLED"))
scored <- cms_hcc_coefficients[cms_hcc_coefficients$model %in% c("V24", "V28"), ]
stopifnot(paste(cms_hcc_interactions$model, cms_hcc_interactions$variable) %in%
            paste(scored$model, scored$variable))
terms <- "^([FM][0-9]+_([0-9]+|GT)|N?MCAID_N?ORIGDIS_NE[FM][0-9]+(_([0-9]+|GT))?|HCC[0-9]+|D([1-9]|10P)|OriginallyDisabled_(Female|Male)|LTIMCAID|ORIGDS)$"
stopifnot(grepl(terms, scored$variable) |
            paste(scored$model, scored$variable) %in%
              paste(cms_hcc_interactions$model, cms_hcc_interactions$variable))

for (name in c("cms_hcc_codes", "cms_hcc_hierarchies", "cms_hcc_coefficients", "cms_hcc_labels",
               "cms_hcc_edits", "cms_hcc_groups", "cms_hcc_interactions"))
  save(list = name, file = file.path("data", paste0(name, ".rda")), compress = "xz", version = 2)
