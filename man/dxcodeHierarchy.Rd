\docType{data}
\name{dxcodeHierarchy}
\alias{dxcodeHierarchy}
\title{Reference hierarchy of defined ICD-9-CM diagnosis codes}
\format{
A data frame of 17,553 rows, one per defined code (14,567 billable codes and
2,986 category and subcategory headers), and five columns:
\describe{
  \item{\code{dxcode}}{character: the code in short form with a padded major
    (\code{"0010"}, \code{"V0101"}, \code{"E8000"}); unique and sorted by
    bytes. It holds every billable code of the list and every category and
    subcategory header that a billable code implies: a code implies its
    three-character major (four characters for E codes) and, when it has
    five characters, its four-character subcategory.}
  \item{\code{billable}}{logical: \code{TRUE} for the billable codes of the
    list, \code{FALSE} for the headers.}
  \item{\code{major}}{character: the code's major.}
  \item{\code{short_desc}, \code{long_desc}}{character: the short and long
    descriptions of a billable code (a short description has at most 24
    characters); a header carries its title in both columns, and titles can
    be longer than 24 characters. Strings are ASCII or marked UTF-8 (a few
    titles hold letters such as é and ç).}
}
}
\source{
The final CMS release of ICD-9-CM diagnosis codes, version 32 (effective
October 1, 2014; fiscal year 2015), a public-domain work of the Centers for
Medicare & Medicaid Services: the description files
\file{CMS32_DESC_LONG_DX.txt} and \file{CMS32_DESC_SHORT_DX.txt} (14,567
billable codes: 93 of three characters, 4,381 of four and 10,093 of five),
and the titles of the release's 2,986 headers from the CMS ICD-9-CM tabular
list.
}
\description{
The codes that the classification defines, with their descriptions. It is
what \code{\link{explain_code}()}, \code{\link{is_defined}()},
\code{\link{is_billable}()} and \code{\link{children}(defined = TRUE)} read.
The native library reads the object \code{dxcodeHierarchy} from the attached
package environment \code{"package:dxcode"} and keeps the children listed in
its column \code{dxcode}; nothing else of it is read there.
}
\details{
The data set is built by the script \file{data-raw/hierarchy.R} of the
package sources from copies of the CMS files kept in
\file{data-raw/cms32/}:
\preformatted{Rscript data-raw/hierarchy.R}
which writes \file{data/dxcodeHierarchy.rda}.
}
\examples{
nrow(dxcodeHierarchy)
table(dxcodeHierarchy$billable)
dxcodeHierarchy[dxcodeHierarchy$major == "428", c("dxcode", "billable", "short_desc")]
}
\keyword{datasets}
