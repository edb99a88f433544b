// Help for the keys: one page for each screen of the program, opened over the
// screen in use by Alt-H from any wait for a key (and by F1 where F1 means
// nothing else: the user list, the menu bars of Edit User and the profile,
// the "?" screen). The pages form one book: the help opens on the page of the
// screen in use and PgDn and PgUp reach the others.
//
// A screen says which page is its own with a HelpScope for as long as it
// runs; scopes nest, the innermost one counts.
#pragma once

#include <cstdint>

#include "widgets/help_viewer.h"

enum class HelpTopic : uint8_t {
  Index,           // how to open the help, the keys of every screen, the pages
  List,            // the user list
  SetFilter,       // Set Filter and its nested options
  EditUserBar,     // the Edit User menu bar: moving between the pages
  EditUserPages,   // the form of an Edit User page
  Registration,    // "A": the new-user form, the retype, the questions
  PickList,        // the preset pick lists (Validate page, mass validation)
  MassValidation,  // "V": its questions, the preview, ADJUST OPTIONS
  Profile,         // "P": the chart bar
  Undo,            // "Z" and the roll-back question at start-up
  Count
};

class HelpScope {
 public:
  explicit HelpScope(HelpTopic topic);
  ~HelpScope();
  HelpScope(const HelpScope&) = delete;
  HelpScope& operator=(const HelpScope&) = delete;

 private:
  HelpTopic previous_;
};

// The topic of the innermost scope (Index outside every scope).
HelpTopic CurrentHelpTopic();
// Installs the console's help handler: the book, opened on the page of the
// current topic.
void InstallKeyHelp();

// The pages, in topic order (tests walk them).
const HelpPage* KeyHelpPages();
constexpr int KeyHelpPageCount = int(HelpTopic::Count);
