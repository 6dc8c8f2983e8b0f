#pragma once
// Puts the Subversion windows of this build into ksSvnWindows(), so that the
// actions' entries that open them are enabled. Run once at factory start-up.

void ksSvnRegisterWindows();
