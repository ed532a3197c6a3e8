\docType{data}
\name{dxcodeHierarchy}
\alias{dxcodeHierarchy}
\title{Reference hierarchy of defined ICD-9-CM diagnosis codes}
\format{
A data frame with one row per defined code and five columns:
\describe{
  \item{\code{dxcode}}{character: the code in short form with a padded major
    (\code{"0010"}, \code{"V0101"}, \code{"E8000"}); unique and sorted by
    bytes. It holds every billable code of the list and every category and
    subcategory header that a billable code implies: a five-character code
    implies its three-character major (four characters for E codes) and its
    four-character subcategory.}
  \item{\code{billable}}{logical: \code{TRUE} for the billable codes of the
    list, \code{FALSE} for the derived headers.}
  \item{\code{major}}{character: the code's major.}
  \item{\code{short_desc}, \code{long_desc}}{character: the short and long
    descriptions of the list; \code{NA} for the derived headers.}
}
}
\source{
The CMS list of ICD-9-CM diagnosis codes, version 32 (effective October 1,
2014; 14,567 billable codes), a public-domain release of the Centers for
Medicare & Medicaid Services: the files \file{CMS32_DESC_LONG_DX.txt} and
\file{CMS32_DESC_SHORT_DX.txt}.
}
\description{
The codes that the classification defines. When children of codes are asked
for with only the defined codes kept, the native library reads the object
\code{dxcodeHierarchy} from the attached package environment
\code{"package:dxcode"} and keeps the children listed in its column
\code{dxcode}; nothing else of it is read.
}
\details{
The data set is built by the script \file{data-raw/hierarchy.R} of the
package sources from the two CMS description files:
\preformatted{Rscript data-raw/hierarchy.R CMS32_DESC_LONG_DX.txt CMS32_DESC_SHORT_DX.txt}
which writes \file{data/dxcodeHierarchy.rda}.

This version of the package does not include the data set yet. Until it
does, children restricted to the defined codes fail with
\code{"index out of bounds"}, because \code{"package:dxcode"} holds no
\code{dxcodeHierarchy}; children of all generated codes and membership among
reference codes do not need it.
}
\keyword{datasets}
