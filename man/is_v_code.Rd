\name{is_v_code}
\alias{is_v_code}
\alias{is_e_code}
\alias{is_n_code}
\title{Classify ICD-9-CM codes as V, E or numeric codes}
\usage{
is_v_code(x)

is_e_code(x)

is_n_code(x)
}
\arguments{
\item{x}{A character vector or factor of codes, in short or decimal form.}
}
\value{
A logical vector of the length of \code{x}; \code{NA} where \code{x} is \code{NA}.
}
\description{
The kind of a code is read from its first character after any leading
spaces: \code{V} or \code{v} makes a V code (supplementary classification),
\code{E} or \code{e} an E code (external causes), anything else a numeric code.
}
\examples{
codes <- c("V10.01", " E800", "250.00", "4011")
is_v_code(codes)
is_e_code(codes)
is_n_code(codes)
}
