/*
 * Keeps the texts of the help book in one constant table and remembers which page belongs to the
 * screen in front. InstallKeyHelp registers OpenBook with the console; when the console calls it,
 * OpenBook shows the whole table, opened at the current topic. Screens choose that topic by
 * constructing a HelpScope, whose destructor puts the earlier topic back, so nested screens unwind
 * by themselves. A topic's enumerator value doubles as its index in the table, hence the texts
 * must stand in exactly the order of HelpTopic.
 */
#include "app/help_pages.h"

#include "console/input.h"

namespace {

// The state that the scopes write and OpenBook reads. It holds a single topic and no stack: the
// outer topics are kept in the previous_ members of the HelpScope objects still alive, so nesting
// has no depth limit here and nothing has to be allocated or cleared.
struct HelpPagesState {
  // Index is the value before the first scope and again after the outermost one has ended. Help
  // asked for outside every scope therefore opens on entry 0, the page that lists the others, and
  // the value is a valid table index from the start.
  HelpTopic currentTopic = HelpTopic::Index;  // the page of the screen in front
};
// One object serves the whole program and is reached only through the functions of this file. It
// is initialised from a constant, so it is ready before any constructor that runs at start-up. It
// is neither atomic nor locked: scopes and the help handler have to run on the same thread.
HelpPagesState g_helpPages;

// Each text holds at most HelpPageLines lines of at most HelpLineWidth
// characters; a line that starts with "# " is a heading.
constexpr HelpPage Pages[KeyHelpPageCount] = {
    {"HELP FOR THE KEYS",
     "# Opening the help\n"
     "  Alt-H         on every screen, also while a field or a question waits\n"
     "  F1            the same on the user list, the Edit User and profile bars\n"
     "                and the ? screen (on a form or a pick list F1 keeps its\n"
     "                own meaning: it ends the form or the list, as Esc does)\n"
     "  PgDn PgUp     the next or the previous help page; Esc back to the screen\n"
     "# Keys of every screen\n"
     "  Alt-X         quit the program at once, from any screen or question\n"
     "                (the options are saved only when Auto Save is on)\n"
     "  Esc           leave the screen or the question in use; on a form Esc\n"
     "                keeps every change: forms have no cancel (see F2)\n"
     "  Right button  acts as Esc\n"
     "# The pages\n"
     "   2  The user list                    7  Pick lists of presets\n"
     "   3  Set Filter and the options       8  Mass validation, ADJUST OPTIONS\n"
     "   4  Edit User: moving between pages  9  The profile\n"
     "   5  Edit User: the fields of a page 10  Undo (Z) and the roll-back\n"
     "   6  New user registration (A)\n"},

    {"KEYS OF THE USER LIST",
     "  Up Down ^E ^X  the previous or next user   PgUp PgDn ^R ^C  a page\n"
     "  Home End       the first or the last user  ^W  draw the list again\n"
     "  Enter          edit the user under the cursor (Edit User)\n"
     "  Space          mark or unmark the user, then move down\n"
     "  M  U           mark all users, unmark all users\n"
     "  A              add users (new user registration)\n"
     "  D              delete the marked users or the user at the cursor; P previews\n"
     "  S              Set Filter: which users are listed, their order, options\n"
     "  F  N           find a text in the rows shown, find the next row with it\n"
     "  V              validate the marked users, or all users listed\n"
     "  P              profile: charts and totals of the users listed\n"
     "  T              toggle the view: six sets of columns\n"
     "  Z              undo the last command that changed accounts\n"
     "  ?              memory, the data directories, and this help\n"
     "  Esc            leave the program (it asks whether to save the options\n"
     "                 unless Auto Save is on); Alt-X quits at once\n"
     "# Mouse\n"
     "  A click on a row moves there, a second click edits it; a click on a\n"
     "  command above the list acts as its key; First, PgUp, Last, PgDn and the\n"
     "  arrows at the right end of the frame page and scroll; the wheel scrolls.\n"},

    {"KEYS OF SET FILTER AND THE OPTIONS",
     "  Up Down ^E ^X  the previous or next field (the last leads to the first)\n"
     "  Enter          the next field; on the last field it ends the screen\n"
     "  PgUp PgDn      four fields up or down\n"
     "  Space          the next alternative of a choice field (Sort Order, Help\n"
     "                 Levels, Access Level); Backspace the one before; a letter\n"
     "                 the next alternative that starts with it\n"
     "  typing         a number, a date (mm/dd/yy) or a text: the first key typed\n"
     "                 replaces the value; Left Right Home End Del Ins edit it\n"
     "  F2 or ^U       put the field back as it was when the screen opened\n"
     "  Esc            end the screen and keep every change (F1 does the same)\n"
     "# Options\n"
     "  Enter on \"Vantrelle Options [...]\" opens Start At, Main Background\n"
     "  Color, Monochrome (LCD) Mode and Auto Save Configuration; Esc goes back\n"
     "  to the filter.\n"
     "# Attribute texts and calls\n"
     "  ALL, NONE, letters and ranges such as C-F; an empty text filters nothing.\n"
     "  A Maximum Calls of 65535 (the default) sets no upper bound.\n"
     "# Afterwards\n"
     "  A changed filter builds the list again; a changed Sort Order only sorts.\n"
     "  There is no cancel: to leave a field as it was, F2 on it, then Esc.\n"},

    {"KEYS OF EDIT USER: MOVING BETWEEN THE PAGES",
     "  The bar ( ) Info ( ) Preferences ( ) Access ( ) Qwkmail ( ) aDjust\n"
     "  ( ) Validate names the pages; Info opens at once.\n"
     "# On a page\n"
     "  Esc            save the page and go back to the bar\n"
     "  a click        on another item of the bar saves the page and opens it\n"
     "# On the bar\n"
     "  Right Left     move the highlight to the next or the previous page\n"
     "  Space BS       the same\n"
     "  Enter          open the highlighted page (also N, > and PgDn)\n"
     "  I A Q D V      open Info, Access, Qwkmail, aDjust or Validate at once\n"
     "  P              is no hot key here: P, < and PgUp open the highlighted\n"
     "                 page again. To reach Preferences: Right to it, Enter\n"
     "                 (or click it)\n"
     "  Esc            back to the user list\n"
     "# Pages\n"
     "  Info: location, phone, password (typed twice), alias, netmail address.\n"
     "  Preferences: what the user chose on the BBS. Access: levels, limits,\n"
     "  attributes, expiration. aDjust: calls, uploads, downloads and dates.\n"
     "  Qwkmail: the offline mail settings. Validate: a preset of the BBS.\n"},

    {"KEYS OF AN EDIT USER PAGE",
     "  Up Down ^E ^X  the previous or next field (the last leads to the first)\n"
     "  Enter          the next field; on the last field it saves the page\n"
     "  PgUp PgDn      four fields up or down\n"
     "  Space          the next alternative of a choice field; Backspace the one\n"
     "                 before; a letter the next alternative starting with it\n"
     "  typing         the first key typed replaces the value; Left Right Home\n"
     "                 End Del Ins ^T (word) edit it; ^Q L undoes the typing\n"
     "  F2 or ^U       put the field back as it was when the page opened\n"
     "  Esc            save the page: only the fields you changed are written,\n"
     "                 onto the account as the user file holds it then\n"
     "  F1             ends the page as Esc does; Alt-H is the help here\n"
     "  a click        on a field moves there; on a value's arrows steps it\n"
     "# Leaving without saving a field\n"
     "  There is no cancel. Put each changed field back with F2 or ^U, then Esc:\n"
     "  a field left as it was is not written.\n"
     "# Password (Info page)\n"
     "  Type the new password; after Esc it is asked again. Typed the same, it\n"
     "  is saved and \"Password changed.\" is shown; otherwise nothing changes.\n"
     "# Other pages\n"
     "  Esc, then Right to the page (Preferences, say) and Enter. PgUp: more.\n"},

    {"KEYS OF NEW USER REGISTRATION",
     "  The form asks for name, alias, location, system type, phone and\n"
     "  password. Its keys are those of every form:\n"
     "  Up Down Enter  move between the fields; Enter on the last one ends it\n"
     "  F2 or ^U       put the field back as it was\n"
     "  Esc            end the form: the name, the alias and the password are\n"
     "                 checked as the BBS checks them\n"
     "  Enter on \"Preference Defaults [...]\" opens the BBS's defaults for new\n"
     "  users (Space cycles a choice); they change at once, for good, even if\n"
     "  the registration is then given up. Esc goes back to the form.\n"
     "# Afterwards\n"
     "  >              retype the password; Enter on an empty line gives up\n"
     "  Y N            re-enter the registration after a refusal (N gives up\n"
     "                 this user); add another user after one was added\n"
     "# Giving up\n"
     "  Esc (and Enter on an empty line at the retype, if it is asked), then N\n"
     "  at \"Do you want to re-enter this registration information?\": nothing\n"
     "  is added. Z on the list undoes a user added by mistake.\n"},

    {"KEYS OF A PICK LIST OF PRESETS",
     "  The validation presets of the BBS, one a line with its letter.\n"
     "  Up Down        move the bar (also Backspace and Space, the wheel)\n"
     "  a letter       take the line that starts with it at once\n"
     "  Enter          take the line under the bar\n"
     "  a click        take the line clicked\n"
     "  Esc            leave the list (F1 and the right button do the same)\n"
     "# On the Validate page of Edit User\n"
     "  The bar starts on the preset the account matches. A preset taken is\n"
     "  written at once and the list is shown again; Esc goes back to the bar.\n"
     "# In mass validation (V)\n"
     "  A preset sets the levels, limits, attributes and expiration of every\n"
     "  user chosen; \"M. Manual Adjustment\" opens ADJUST OPTIONS instead.\n"},

    {"KEYS OF MASS VALIDATION AND ADJUST OPTIONS",
     "  V on the list validates the marked users, or all users listed.\n"
     "# The steps\n"
     "  1 a preset from the pick list, or M for ADJUST OPTIONS\n"
     "  2 with users marked: Marked, All or Quit (M A Q)\n"
     "  3 the question \"Make adjustments to ... users?\" with Preview, Yes, No\n"
     "# ADJUST OPTIONS\n"
     "  Each choice (No Change, Change To, Increment, Decrement) takes the\n"
     "  Value below it. Space cycles a choice, typing replaces a value, F2 or\n"
     "  ^U puts a field back, Esc ends the form (nothing adjusted: no question).\n"
     "  The attribute lines add or remove letters such as A, C-F or ALL.\n"
     "# The question\n"
     "  P              Preview: every account and field it would change, before\n"
     "                 and after; Up Down PgUp PgDn page, Esc back to the question\n"
     "  Y              adjust the accounts now (Z on the list undoes it)\n"
     "  N or Esc       change nothing\n"},

    {"KEYS OF THE PROFILE",
     "  The bar FirstOn LastOn Access lEvels aTtrib Help Xproto Stats chooses\n"
     "  a chart of the users listed (Help is the chart of their help levels).\n"
     "  Right Left     move the highlight (also Space and Backspace)\n"
     "  Enter          the highlighted chart; once it is shown, its next page\n"
     "  N > PgDn       the same (Next Page on row 24)\n"
     "  P < PgUp       the highlighted chart, its previous page (Prev Page)\n"
     "  a hot letter   that chart at once: F L A E T H X S\n"
     "  Esc            back to the user list\n"
     "  A click on an item, on Next Page or on Prev Page acts as its key.\n"},

    {"KEYS OF UNDO (Z) AND THE ROLL-BACK QUESTION",
     "# Z on the user list\n"
     "  Undoes a command that changed accounts (an edit, an added user, a\n"
     "  deletion, a mass validation, a batch command). With more than one in\n"
     "  the journal it lists them, newest first, as vantrelle history numbers\n"
     "  them: Up Down and Enter choose one, Esc none. It then names the command\n"
     "  and its time and asks Yes or No. The bar starts on No; Esc answers No.\n"
     "  Accounts changed since (by a node or a later command) are left as they\n"
     "  are and named. A repair's entry is listed, but cannot be undone.\n"
     "# At start-up\n"
     "  When the program was cut short in the middle of a command, it offers to\n"
     "  put back what that command had written:\n"
     "  Y              put it back now\n"
     "  N              keep the files as they are, for good\n"
     "  L or Esc       later: ask again at the next start\n"
     "# Preview\n"
     "  Before a deletion of marked users or a mass validation writes, P at its\n"
     "  question shows every account it would change, page by page (Up Down\n"
     "  PgUp PgDn); nothing is written while it is shown, and Esc goes back to\n"
     "  the question.\n"},
};

// Reads the topic at the moment help is asked for, not when the handler was installed, so one
// registration serves every screen. The parameter is unused because the state is global to this
// file. Example: on an Edit User page the topic is EditUserPages, value 4, and the book opens on
// Pages[4], "KEYS OF AN EDIT USER PAGE"; the first page lists it as 5 since its numbering counts
// from 1. A new topic in the middle of the enum therefore needs its text at the same place in the
// table and new numbers in that list.
void OpenBook(void*) { ShowHelpPages(Pages, KeyHelpPageCount, int(g_helpPages.currentTopic)); }

}  // namespace

// The initialiser list runs before the body, so the topic in force is saved before it is replaced;
// saving it afterwards would make the destructor restore the scope's own topic. Example:
// EditUserCommand sets EditUserBar, then RunEditItem's scope saves EditUserBar and sets
// EditUserPages. The object has to be a named local, because an unnamed temporary ends with its
// statement and the topic would be put back before the screen runs. HelpTopic::Count is no page:
// its value, 10, lies one past the last index.
HelpScope::HelpScope(HelpTopic topic) : previous_(g_helpPages.currentTopic) { g_helpPages.currentTopic = topic; }
// Puts back what the constructor found, on every way out of the block, early returns included. In
// the example above, leaving a page gives the menu bar its own help again, and leaving the bar
// gives back the topic of its caller. This relies on scopes ending in the reverse order of their
// creation, as locals do; a scope that outlived its outer one would bring back a topic whose
// screen has already gone.
HelpScope::~HelpScope() { g_helpPages.currentTopic = previous_; }

// Returns a copy, so a caller that keeps it does not see later scopes. The value can be used as an
// index into KeyHelpPages(), which gives the page OpenBook would start on at this moment.
HelpTopic CurrentHelpTopic() { return g_helpPages.currentTopic; }

// Stores only the function; no topic is fixed here, so the call need not be repeated when screens
// change. The null context matches OpenBook, which ignores its argument. Scopes work without this
// call too: they merely record the topic, and a handler installed later picks up whichever is then
// current.
void InstallKeyHelp() { SetHelpHandler(OpenBook, nullptr); }

// Gives the first entry of a static array, valid for the whole run and not to be freed. The
// pointer carries no length: callers stop at KeyHelpPageCount, which follows from
// HelpTopic::Count. That constant also sizes the table, so a text too many does not compile,
// whereas the language accepts one too few. The texts describe keys that are defined elsewhere,
// the user list's page for instance those in the Commands table of list_commands.cpp, so a changed
// key needs its line here changed as well.
const HelpPage* KeyHelpPages() { return Pages; }
