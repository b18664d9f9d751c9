#pragma once
// The numbers of the plugin's resources, shared by the resource script and
// the code that finds them. Plain macros: the resource compiler reads only
// the preprocessor's language.

#define SHREDMOOR_VERSION_RESOURCE 1
#define SHREDMOOR_ICON_RESOURCE 1
// The two guides (RCDATA), handed out byte for byte.
#define SHREDMOOR_GUIDE_RESOURCE 2
#define SHREDMOOR_GUIDE_RU_RESOURCE 3
