// KeyboardEvent.code (a key's position) to the USB HID usage of that key,
// which is the number the native key table (host/keys/keymap.cpp) is keyed by.
"use strict";
const USB_USAGE = (() => {
  const usage = {};
  "ABCDEFGHIJKLMNOPQRSTUVWXYZ".split("").forEach((c, i) => { usage["Key" + c] = 0x04 + i; });
  "1234567890".split("").forEach((c, i) => { usage["Digit" + c] = 0x1e + i; });
  for (let n = 1; n <= 12; n++) usage["F" + n] = 0x3a + n - 1;
  "1234567890".split("").forEach((c, i) => { usage["Numpad" + c] = 0x59 + i; });
  Object.assign(usage, {
    Enter: 0x28, Escape: 0x29, Backspace: 0x2a, Tab: 0x2b, Space: 0x2c,
    Minus: 0x2d, Equal: 0x2e, BracketLeft: 0x2f, BracketRight: 0x30, Backslash: 0x31,
    IntlHash: 0x32, Semicolon: 0x33, Quote: 0x34, Backquote: 0x35, Comma: 0x36,
    Period: 0x37, Slash: 0x38, CapsLock: 0x39,
    PrintScreen: 0x46, ScrollLock: 0x47, Pause: 0x48, Insert: 0x49, Home: 0x4a,
    PageUp: 0x4b, Delete: 0x4c, End: 0x4d, PageDown: 0x4e, ArrowRight: 0x4f,
    ArrowLeft: 0x50, ArrowDown: 0x51, ArrowUp: 0x52, NumLock: 0x53,
    NumpadDivide: 0x54, NumpadMultiply: 0x55, NumpadSubtract: 0x56, NumpadAdd: 0x57,
    NumpadEnter: 0x58, NumpadDecimal: 0x63, IntlBackslash: 0x64, ContextMenu: 0x65,
    IntlRo: 0x87, KanaMode: 0x88, IntlYen: 0x89, Convert: 0x8a, NonConvert: 0x8b,
    ControlLeft: 0xe0, ShiftLeft: 0xe1, AltLeft: 0xe2, MetaLeft: 0xe3,
    ControlRight: 0xe4, ShiftRight: 0xe5, AltRight: 0xe6, MetaRight: 0xe7,
  });
  return usage;
})();

// The keys the program reads: the page keeps them from the browser, so
// they neither scroll the page nor move the focus.
const PROGRAM_KEYS = new Set([
  "Escape", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "PageUp", "PageDown",
  "Space", "KeyA", "KeyZ", "F10",
]);
