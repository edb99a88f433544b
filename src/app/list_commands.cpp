/*
 * Ties the keys of the user list to the commands they run. The main loop looks a key up with
 * FindListCommand and calls its routine, which reports back through the ListLoopState flags, and
 * at times the list descriptor, what the next pass must rebuild or redraw. The same table feeds
 * the command bar through ListCommands. Add, Delete and Validate hold a journal entry open around
 * their work; EditUserCommand opens its own.
 */
#include "app/list_commands.h"

#include "app/add_users.h"
#include "app/commands.h"
#include "app/edit_user.h"
#include "app/help_pages.h"
#include "app/list_views.h"
#include "app/mass_validation.h"
#include "app/profile_command.h"
#include "app/selection_list.h"
#include "app/undo_command.h"
#include "app/view_options.h"
#include "widgets/prompts.h"

namespace {

void EditUser(ListDescriptor& d, ListLoopState& s) {
  if (EditUserCommand(d.CurrentItem)) {
    s.FullRedraw = true;
    s.StatisticsStale = true;
  }
}

void Add(ListDescriptor&, ListLoopState& s) {
  // The journal entry is declared inside the if, so it opens before AddUsers and closes at the end
  // of the if. The redraw below is asked for even when nobody was added.
  if (const JournaledCommand journal("Add users"); AddUsers()) {
    s.Rebuild = true;
    s.StatisticsStale = true;
  }
  s.FullRedraw = true;
}

void Delete(ListDescriptor& d, ListLoopState& s) {
  // Checked before the journal entry is opened, so an empty list starts none.
  if (Selection().Count == 0) {
    ShowNotice("No users are listed: there is no user to delete.", "");
    return;
  }
  if (const JournaledCommand journal("Delete"); DeleteUsers(d.CurrentItem)) {
    s.StartMode = BrowseDrawAll;
    s.StatisticsStale = true;
  }
}

void Filter(ListDescriptor&, ListLoopState& s) {
  if (SetFilter()) s.Rebuild = true;
  s.FullRedraw = true;
}

void Find(ListDescriptor& d, ListLoopState& s) {
  if (!AskSearchKey()) return;
  d.HighlightText = SearchKey();
  // A miss is reported through a callback, not at once, because the list is about to be drawn
  // again.
  if (!FindNext(d.CurrentItem)) d.AfterStartDraw = ShowNoFurtherMatch;
  s.StartMode = BrowseDrawAll;
}

void Next(ListDescriptor& d, ListLoopState&) {
  if (!FindNext(d.CurrentItem)) d.AfterStartDraw = ShowNoFurtherMatch;
}

void Validate(ListDescriptor&, ListLoopState& s) {
  if (Selection().Count == 0) {
    ShowNotice("No users are listed: there is no user to validate.", "");
    return;
  }
  bool ran = false;
  {
    const JournaledCommand journal("Mass validation");
    ran = MassValidation();
  }
  // The entry is finished before the count waits for Enter: a program killed
  // there leaves a command that is done, not one to roll back at the start.
  if (ran) {
    PressEnter();
    s.Rebuild = true;
    s.StatisticsStale = true;
  }
  s.FullRedraw = true;
}

void Profile(ListDescriptor&, ListLoopState& s) {
  if (ProfileCommand(s.StatisticsStale)) s.FullRedraw = true;
}

void Toggle(ListDescriptor&, ListLoopState& s) {
  ToggleView();
  s.StartMode = BrowseDrawAll;
}

void MemoryInfo(ListDescriptor&, ListLoopState&) { ShowMemoryInfo(); }

void Undo(ListDescriptor&, ListLoopState& s) {
  // The help scope lasts until the end of the if, so Alt-H during the choice and its question
  // opens the Undo page.
  if (const HelpScope undoHelp(HelpTopic::Undo); UndoChosenCommand()) {
    s.Rebuild = true;
    s.StatisticsStale = true;
  }
  s.FullRedraw = true;
}

// The bar's three rows: Enter and Space; A D S M U; F N V P T.
constexpr ListCommand Commands[] = {
    {kListEnterKey, EditUser, "<Enter> Edit  ", BrowseEnterZone, "^M", false, false},
    {' ', nullptr, " <Space> Mark/Unmark ", BrowseSpaceZone, " ", true, false},
    {'A', Add, "<A> Add  ", 'A', "A", false, false},
    {'D', Delete, "  <D> Delete  ", 'D', "D", false, true},
    {'S', Filter, "  <S> Set Filter  ", 'S', "S", false, false},
    {'M', nullptr, "  <M> Mark All  ", 'M', "M", false, false},
    {'U', nullptr, "  <U> Unmark All ", 'U', "U", true, false},
    {'F', Find, "<F> Find ", 'F', "F", false, true},
    {'N', Next, "  <N> Next    ", 'N', "N", false, false},
    {'V', Validate, "  <V> Validate    ", 'V', "V", false, false},
    {'P', Profile, "  <P> Profile   ", 'P', "P", false, false},
    {'T', Toggle, "  <T> Toggle View ", 'T', "T", true, false},
    {'?', MemoryInfo, nullptr, 0, "", false, true},
    {'Z', Undo, nullptr, 0, "", false, true},
};

}  // namespace

std::span<const ListCommand> ListCommands() { return Commands; }

// Keys are compared exactly: 'A' is found, 'a' is not. A found entry may still have a null Run
// (Space, M, U), so test it before calling.
const ListCommand* FindListCommand(uint8_t key) {
  for (const ListCommand& c : Commands)
    if (c.Key == key) return &c;
  return nullptr;
}
