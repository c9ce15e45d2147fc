#pragma once

namespace tarnwick {

// The layout names Windows' own families ("Tahoma", "微软雅黑"). Where they are missing, they
// stand for an installed font that has the Chinese glyphs, so that a line does not mix two
// families and the fallback does not change with the locale.
//
// Qt's font database knows them as names of that font, so a lookup finds it at once; only when
// no such font is installed do they become font substitutes, which Qt tries after asking the
// system for a fallback list of each missing family and script. The database forgets the names
// whenever it is rebuilt (an application font added or removed): call this again then.
void installFontFamilies();

}  // namespace tarnwick
