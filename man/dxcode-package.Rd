\docType{package}
\name{dxcode-package}
\alias{dxcode}
\alias{dxcode-package}
\title{dxcode: Fast and Exact Handling of ICD-9-CM Diagnosis Codes and Comorbidities}
\description{
Converts ICD-9-CM diagnosis codes between their short, decimal and
major/minor forms, classifies numeric, V and E codes, expands codes into
their children, reshapes long visit data and computes comorbidity flags per
visit in parallel.
}
\keyword{internal}
