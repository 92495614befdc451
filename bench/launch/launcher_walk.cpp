// The launcher's own removal walk (launcher/files/removal_walk.h), callable from the floor
// programs' C code: they remove their trees with it as the launcher's clean-up does, and the
// benchmark times it against SHFileOperationW on the same tree.
#include "files/removal_walk.h"

extern "C" void remove_with_launcher_walk(const wchar_t* path) { remove_path_tree(path); }
