# Shipped comorbidity maps, looked up by name. Placeholder until the maps are
# built: no map is shipped yet.
standard_map <- function(name) {
  abort("unknown map '%s': `map` must be a named list of codes", name)
}
