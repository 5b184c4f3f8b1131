/*
 * Defines the single hook table, constant-initialized with every hook null.
 */
#include "core/system_hooks.h"

namespace SystemHooks {

constinit Hooks g_installed;

} // namespace SystemHooks
