/*
 * Checks the bytes a PC keyboard sends for an SDL key position: the make bytes, the release bytes
 * and whether the key repeats, or nothing where a PC has no such key. The first tests pin chosen
 * keys, by the key script's names and by literal codes, and the last goes through all of SDL's
 * scancodes for the rules that hold across the table. The codes are those of scan code set 1,
 * where a release is the make code plus 128 and a prefix of 0xE0 tells apart keys that share a
 * code.
 */
#include "host/keys/keymap.h"

#include <SDL_keyboard.h>

#include <gtest/gtest.h>
#include <map>
#include <vector>

#include "host/session/keyscript.h"

namespace {

using host::pc_key;
using host::PcKey;
using host::ScanBytes;

// The script's name stands for the code byte alone, so the prefix has to be told separately: "up"
// is 0x48 for the arrow key and for keypad 8, and only the arrow key puts 0xE0 before it.
struct ReadKey {
    SDL_Scancode scancode;
    const char* script_name;  // the key script's name for the key
    bool extended;
};

// Every key the program reads, from its separate key and from the keypad.
const ReadKey kProgramKeys[] = {
    {SDL_SCANCODE_ESCAPE, "esc", false},  {SDL_SCANCODE_A, "a", false},        {SDL_SCANCODE_Z, "z", false},
    {SDL_SCANCODE_SPACE, "space", false}, {SDL_SCANCODE_UP, "up", true},       {SDL_SCANCODE_KP_8, "up", false},
    {SDL_SCANCODE_PAGEUP, "pgup", true},  {SDL_SCANCODE_KP_9, "pgup", false},  {SDL_SCANCODE_LEFT, "left", true},
    {SDL_SCANCODE_KP_4, "left", false},   {SDL_SCANCODE_RIGHT, "right", true}, {SDL_SCANCODE_KP_6, "right", false},
    {SDL_SCANCODE_DOWN, "down", true},    {SDL_SCANCODE_KP_2, "down", false},  {SDL_SCANCODE_PAGEDOWN, "pgdn", true},
    {SDL_SCANCODE_KP_3, "pgdn", false},
};

TEST(Keymap, ProgramKeysSendTheirMakeAndBreakCodes) {
    for (const auto& key : kProgramKeys) {
        SCOPED_TRACE(SDL_GetScancodeName(key.scancode));
        const auto make = host::key_make_code(key.script_name);
        // Both lookups give optionals that are read below, so a missing one has to end the test
        // here.
        ASSERT_TRUE(make);
        const auto pc = pc_key(key.scancode);
        ASSERT_TRUE(pc);
        // The sum is an int, hence the cast: 0x1E + 128 = 0x9E.
        const auto release = static_cast<std::uint8_t>(*make + 128);
        if (key.extended) {
            EXPECT_EQ(pc->make, (ScanBytes{0xE0, *make}));
            EXPECT_EQ(pc->release, (ScanBytes{0xE0, release}));
        } else {
            EXPECT_EQ(pc->make, (ScanBytes{*make}));
            EXPECT_EQ(pc->release, (ScanBytes{release}));
        }
        EXPECT_TRUE(pc->repeats);
    }
}

TEST(Keymap, TheExactCodesOfTheProgramsKeys) {
    // Literal values, because the test above only compares the key map with the script's names: a
    // mistake made in both would pass there.
    const std::map<SDL_Scancode, std::uint8_t> expected = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_A, 0x1E},    {SDL_SCANCODE_Z, 0x2C},    {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_KP_8, 0x48},   {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_6, 0x4D},
        {SDL_SCANCODE_KP_2, 0x50},   {SDL_SCANCODE_KP_3, 0x51}};
    for (const auto& [scancode, make] : expected) {
        SCOPED_TRACE(SDL_GetScancodeName(scancode));
        EXPECT_EQ(pc_key(scancode)->make, (ScanBytes{make}));
    }
}

TEST(Keymap, EnhancedKeysAndRightModifiersArePrefixed) {
    const std::pair<SDL_Scancode, std::uint8_t> keys[] = {
        {SDL_SCANCODE_HOME, 0x47},     {SDL_SCANCODE_END, 0x4F},      {SDL_SCANCODE_INSERT, 0x52},
        {SDL_SCANCODE_DELETE, 0x53},   {SDL_SCANCODE_RCTRL, 0x1D},    {SDL_SCANCODE_RALT, 0x38},
        {SDL_SCANCODE_KP_ENTER, 0x1C}, {SDL_SCANCODE_KP_DIVIDE, 0x35}};
    for (const auto& [scancode, make] : keys) {
        SCOPED_TRACE(SDL_GetScancodeName(scancode));
        EXPECT_EQ(pc_key(scancode)->make, (ScanBytes{0xE0, make}));
        // Setting the top bit is the same as adding 128 while the make code is below 0x80:
        // Delete's 0x53 becomes 0xD3.
        EXPECT_EQ(pc_key(scancode)->release, (ScanBytes{0xE0, static_cast<std::uint8_t>(make | 0x80)}));
    }
    // Their left-hand and keypad twins are plain.
    EXPECT_EQ(pc_key(SDL_SCANCODE_LCTRL)->make, (ScanBytes{0x1D}));
    EXPECT_EQ(pc_key(SDL_SCANCODE_LALT)->make, (ScanBytes{0x38}));
    EXPECT_EQ(pc_key(SDL_SCANCODE_RETURN)->make, (ScanBytes{0x1C}));
    EXPECT_EQ(pc_key(SDL_SCANCODE_KP_7)->make, (ScanBytes{0x47}));
    EXPECT_EQ(pc_key(SDL_SCANCODE_KP_PERIOD)->make, (ScanBytes{0x53}));
}

TEST(Keymap, PauseAndPrintScreenSendTheirSequences) {
    const auto pause = pc_key(SDL_SCANCODE_PAUSE);
    // Pause sends its press and its release in one go: 0xE1 0x1D 0x45, then the same codes with
    // the top bit set, 0xE1 0x9D 0xC5. Nothing is left to send when the key comes up.
    EXPECT_EQ(pause->make, (ScanBytes{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));
    EXPECT_TRUE(pause->release.empty());
    EXPECT_FALSE(pause->repeats);
    const auto print = pc_key(SDL_SCANCODE_PRINTSCREEN);
    // The key's own code, 0x37, follows a left Shift, 0x2A, that nobody pressed. The release
    // undoes the two in reverse: 0x37 + 128 = 0xB7, then 0x2A + 128 = 0xAA.
    EXPECT_EQ(print->make, (ScanBytes{0xE0, 0x2A, 0xE0, 0x37}));
    EXPECT_EQ(print->release, (ScanBytes{0xE0, 0xB7, 0xE0, 0xAA}));
}

TEST(Keymap, KeysAPcKeyboardLacksSendNothing) {
    for (const SDL_Scancode scancode :
         {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_F13, SDL_SCANCODE_AUDIOPLAY, SDL_SCANCODE_MODE}) {
        // No key at all comes back, rather than a key with empty bytes.
        EXPECT_FALSE(pc_key(scancode)) << SDL_GetScancodeName(scancode);
    }
}

// Over the whole table: one make code per key position (the ISO key beside
// Enter and the ANSI backslash are one position), break = make + 128.
TEST(Keymap, EveryKeyHasItsOwnCodeAndABreakOfMakePlus128) {
    // Keyed by all the make bytes, prefix included, so that 0x48 and 0xE0 0x48 count as different
    // keys.
    std::map<std::vector<std::uint8_t>, SDL_Scancode> seen;
    int keys = 0;
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
        const auto scancode = static_cast<SDL_Scancode>(i);
        // These two have sequences that fit neither of the forms required below, and a test of
        // their own above.
        if (scancode == SDL_SCANCODE_PAUSE || scancode == SDL_SCANCODE_PRINTSCREEN) continue;
        const auto pc = pc_key(scancode);
        if (!pc) continue;
        // Counts scancodes, not codes: two that share a code count twice.
        ++keys;
        SCOPED_TRACE(SDL_GetScancodeName(scancode));
        const auto make = pc->make.bytes();
        const auto release = pc->release.bytes();
        // The checks below read the last byte and the first of each sequence, so a wrong length
        // has to stop the test.
        ASSERT_TRUE(make.size() == 1 || (make.size() == 2 && make[0] == 0xE0));
        ASSERT_EQ(release.size(), make.size());
        EXPECT_LT(make.back(), 0x80);
        EXPECT_EQ(release.back(), make.back() + 128);
        if (make.size() == 2) {
            EXPECT_EQ(release[0], 0xE0);
        }
        const std::vector<std::uint8_t> key(make.begin(), make.end());
        // On a clash emplace keeps the earlier entry, so the iterator names the scancode that came
        // first. SDL numbers the backslash before the ISO key, which is why one order is enough in
        // the twin check.
        const auto [it, fresh] = seen.emplace(key, scancode);
        if (!fresh) {
            const bool iso_twin = (it->second == SDL_SCANCODE_BACKSLASH && scancode == SDL_SCANCODE_NONUSHASH);
            EXPECT_TRUE(iso_twin) << "shares its code with " << SDL_GetScancodeName(it->second);
        }
    }
    EXPECT_GE(keys, 104);  // a full 105-key keyboard, less Pause and Print Screen
}

}  // namespace
