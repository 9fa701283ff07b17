// YAML 1.1's merge keys in a bench file: `<<: *tap` inserts the keys of the
// mapping the alias names into the mapping it is written in, and
// `<<: [*a, *b]` those of each in turn. yaml-cpp reads `<<` as a plain key,
// so the reader applies them before it reads the document.
#ifndef BENCHRIG_BENCH_FILE_MERGE_KEYS_HPP
#define BENCHRIG_BENCH_FILE_MERGE_KEYS_HPP

#include <yaml-cpp/yaml.h>

#include "bench_file/yaml_fields.hpp"

namespace benchrig {

// Applies every merge key of `root` in place, as YAML 1.1 defines them: a
// key written beside the merge keeps its own value, and of the mappings a
// list merges the earlier ones' keys win. A merged key keeps its value's
// node, so a fault in it is reported at the line it is written on. A merge
// of anything but a mapping or a list of mappings, or a second merge key in
// one mapping, is reported and left out. `root` must be within the document
// bounds (document_bound_fault): an alias then never stands inside the node
// it names, and the walk, aliases and merges followed, visits no more nodes
// than the bounds count.
void apply_merge_keys(YAML::Node root, Diagnostics& diagnostics);

}  // namespace benchrig

#endif
