// An empty shared object: it loads, but holds none of the library's functions.
