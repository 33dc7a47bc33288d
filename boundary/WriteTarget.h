#pragma once

#include <string>

namespace rastero {

// The name that a write to `path` lands on: a symbolic link there is followed to the name it
// points at, through a chain of links, whether or not that name exists yet, since creating a file
// through a link creates its target. The folders on the way are left as they are. A name that is
// no link, or a chain that does not end (a loop, or more than 40 links), gives `path` itself. False
// only when memory ran out.
bool ResolveWriteTarget(const std::string& path, std::string& target);

}  // namespace rastero
