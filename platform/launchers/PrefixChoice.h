#pragma once
// The player's choice of prefix, kept outside every prefix (the program's
// settings live inside the prefix, so they cannot say which one).
#include "platform/launchers/PrefixSearch.h"
#include "platform/prefix/RegistryLocation.h"

namespace platform::launchers {

// Writes the choice to rememberedPrefixFile() atomically (a temporary file,
// flushed, renamed over the old one); makes its folder. Throws the
// registry's error, naming the file, when it cannot be written.
void rememberPrefix(const RememberedPrefix& choice);

// The found entry for `folder` (the same folder through links and ".."), or null.
const FoundPrefix* foundFor(const PrefixSearch& search, const QString& folder);

// Gives the prefix in use the Wine program its launcher runs it with, where
// neither the player nor the remembered choice gave one.
void useLauncherWine(const PrefixSearch& search);
// The same from a search of this account that reads no system.reg (what the
// prefix in use needs: its launcher's files, bounded as findPrefixes bounds
// them); returns that search, for its diagnostics.
PrefixSearch useLauncherWine();

} // namespace platform::launchers
