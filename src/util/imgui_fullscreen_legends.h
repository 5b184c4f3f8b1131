// Footer legends that the fullscreen screens and the toolkit's dialogs share: each formats the
// button-prompt glyphs and translated actions of one kind of screen into a footer string, with the
// gamepad glyphs after gamepad navigation and the keyboard glyphs otherwise.
#pragma once

class SmallStringBase;

namespace FullscreenUI {

// Change Selection, Select, and Back (`back_instead_of_cancel`) or Cancel.
void SetStandardSelectionFooterText(SmallStringBase& dest, bool back_instead_of_cancel);
// The same for a row of tiles, whose selection moves left and right.
void SetHorizontalSelectionFooterText(SmallStringBase& dest, bool back_instead_of_cancel);
// Change Selection, Parent Directory, Select, Cancel.
void SetFileSelectorFooterText(SmallStringBase& dest);
// Select State, State Options (the entry's menu), Load State or Save State (`loading`), Cancel.
void SetSaveStateListFooterText(SmallStringBase& dest, bool loading);
// A setting's value editor: Change Selection (in four directions when its controls stand in a row),
// Select, Close; while a slider is being adjusted (`adjusting`), Change Value, Done, Close.
void SetValueEditorFooterText(SmallStringBase& dest, bool four_way, bool adjusting);
// Enter Value, Select, Cancel.
void SetInputDialogFooterText(SmallStringBase& dest);

} // namespace FullscreenUI
