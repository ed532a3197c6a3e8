# Developer and CI entry points. R packages come from the repository that R is
# configured with.
R ?= R
RSCRIPT ?= Rscript
LIB := $(CURDIR)/.lib
export R_LIBS := $(LIB)$(if $(R_LIBS),:$(R_LIBS))

.PHONY: deps install vignette test test-engines demo check bench site site-check sanitize valgrind torture fuzz

deps:
	@mkdir -p $(LIB)
	@$(RSCRIPT) scripts/deps.R Rcpp testthat

install: deps
	@$(R) CMD INSTALL --no-test-load --library=$(LIB) . > $(LIB)/install.log 2>&1 \
	  || { cat $(LIB)/install.log; exit 1; }
	@echo "dxcode installed into $(LIB)"

# `make install` leaves the vignette out: it is built by R CMD build, which
# runs its code. This builds the source package with the vignette and
# installs that, so that vignette("dxcode") finds it.
vignette: deps
	@$(RSCRIPT) scripts/deps.R knitr markdown
	@rm -rf $(LIB)/build && mkdir -p $(LIB)/build
	@cd $(LIB)/build && $(R) CMD build --no-manual $(CURDIR) > build.log 2>&1 \
	  || { cat build.log; exit 1; }
	@$(R) CMD INSTALL --library=$(LIB) $(LIB)/build/dxcode_*.tar.gz > $(LIB)/install.log 2>&1 \
	  || { cat $(LIB)/install.log; exit 1; }
	@echo "dxcode and its vignette installed into $(LIB): vignette(\"dxcode\") shows it"

# The database tests run on SQLite always, and on DuckDB and PostgreSQL
# whenever they are installed. The peers medicalcoder and comorbidity are the
# oracles of the agreement tests: installed here so that every run checks
# them, and never dependencies of the package.
test: install
	@$(RSCRIPT) scripts/deps.R DBI dbplyr RSQLite medicalcoder comorbidity
	@$(RSCRIPT) scripts/run-tests.R

# The database tests on all engines, none skipped. DuckDB builds from source
# (about 10 minutes on 15 cores); PostgreSQL comes from Debian's postgresql
# package, whose server the tests start as the user postgres.
test-engines: install
	@scripts/install-postgresql.sh
	@MAKEFLAGS=-j4 $(RSCRIPT) scripts/deps.R DBI dbplyr RSQLite RPostgres duckdb
	@DXCODE_ENGINES_REQUIRED=true $(RSCRIPT) scripts/run-tests.R comorbid-db

demo: install
	@$(RSCRIPT) scripts/demo.R

check: deps
	@$(RSCRIPT) scripts/deps.R knitr markdown
	@rm -rf dxcode.Rcheck dxcode_*.tar.gz
	$(R) CMD build .
	_R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual dxcode_*.tar.gz

bench: install
	@for f in bench/*.R; do echo "== $$f"; $(RSCRIPT) $$f || exit 1; done

# The documentation site, built into docs/ with pkgdown (a build tool, never
# a dependency of the package), from the installed package: the README, the
# help pages with their examples run, NEWS.md and the articles. Debian's
# packages give pandoc and the C libraries pkgdown's R dependencies build
# against; npm gives the scripts its pages load.
site: install
	@scripts/install-site-tools.sh
	@MAKEFLAGS=-j4 $(RSCRIPT) scripts/deps.R pkgdown rmarkdown knitr markdown "evaluate>=1.0.0" DBI dbplyr dplyr RSQLite
	@cd scripts/site-assets && npm ci --no-audit --no-fund --silent
	@$(RSCRIPT) scripts/site.R

# The site opened in headless Chromium: screenshots of the home page, the
# reference index and each article under docs/screenshots/, every internal
# link and image resolved, no R error on any page.
site-check: site
	@scripts/install-site-tools.sh browser
	@$(RSCRIPT) scripts/site-check.R

# Reliability checks: slower than `make test`, so separate from it.
sanitize: deps
	@scripts/sanitize.sh

valgrind: install
	@scripts/valgrind.sh

torture: install
	@DXCODE_TORTURE=true $(RSCRIPT) scripts/run-tests.R torture

fuzz: install
	@$(RSCRIPT) tests/fuzz.R
