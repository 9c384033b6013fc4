// The one style of every window, set once on the current ImGui context.
// A widget that looks different pushes and pops its changes on ImGui's stacks.
#pragma once

void applyUiStyle();
