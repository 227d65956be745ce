// Gamepads in the Gamepad API's standard layout, as the native window maps
// them: the left stick or the d-pad are the arrows, the left and right
// triggers A and Z, the shoulders Page Up and Page Down, the bottom face
// button Space and Start Escape. They hold the program's keys as the
// keyboard does (page.js, holdKey); a key held by the stick and the d-pad
// goes up when both have let go. Pads are read once a picture while any
// is connected.
"use strict";
(() => {
  const BUTTON_KEYS = new Map([
    [0, "Space"], [4, "PageUp"], [5, "PageDown"], [9, "Escape"],
    [12, "ArrowUp"], [13, "ArrowDown"], [14, "ArrowLeft"], [15, "ArrowRight"],
  ]);
  const TRIGGER_KEYS = new Map([[6, "KeyA"], [7, "KeyZ"]]);
  const FLY_AGAIN_BUTTONS = [0, 9];  // once the program has ended

  const held = new Map();  // pad index -> the holders it holds, "pad0:b4" -> code
  const waitingForRelease = new Set();  // buttons that pressed "Fly again"
  let polling = false;

  function hold(pad, input, code, amount) {
    const holder = `pad${pad.index}:${input}`;
    if (waitingForRelease.has(holder)) {
      if (amount < RELEASE_BELOW) waitingForRelease.delete(holder);
      return;
    }
    holdByAmount(code, holder, amount);
    const mine = held.get(pad.index);
    if (holders.get(code)?.has(holder)) mine.set(holder, code);
    else mine.delete(holder);
  }

  function read(pad) {
    if (!held.has(pad.index)) held.set(pad.index, new Map());
    const [x = 0, y = 0] = pad.axes;  // the left stick; down is positive
    hold(pad, "left", "ArrowLeft", -x);
    hold(pad, "right", "ArrowRight", x);
    hold(pad, "up", "ArrowUp", -y);
    hold(pad, "down", "ArrowDown", y);
    for (const [index, code] of TRIGGER_KEYS) hold(pad, "b" + index, code, pad.buttons[index]?.value ?? 0);
    for (const [index, code] of BUTTON_KEYS) hold(pad, "b" + index, code, pad.buttons[index]?.pressed ? 1 : 0);
  }

  // After the program has ended, a new press of the bottom button or Start
  // flies again (not the Start that ended it, still held).
  const wasPressed = new Map();  // pad index -> those buttons pressed at the last look
  function flyAgain(pad) {
    const before = wasPressed.get(pad.index) || [];
    const now = FLY_AGAIN_BUTTONS.map((index) => !!pad.buttons[index]?.pressed);
    wasPressed.set(pad.index, now);
    const again = document.getElementById("again");
    if (!flyover.ended || again.hidden) return;
    const button = FLY_AGAIN_BUTTONS.find((index, i) => now[i] && !before[i]);
    if (button === undefined) return;
    waitingForRelease.add(`pad${pad.index}:b${button}`);
    again.click();
  }

  function letGo(index) {
    for (const [holder, code] of held.get(index) || []) holdKey(code, holder, false);
    held.delete(index);
  }

  function poll() {
    const pads = Array.from(navigator.getGamepads?.() || [])
      .filter((pad) => pad && pad.connected && pad.mapping === "standard");
    const present = new Set(pads.map((pad) => pad.index));
    for (const index of held.keys()) if (!present.has(index)) letGo(index);
    for (const index of wasPressed.keys()) if (!present.has(index)) wasPressed.delete(index);
    for (const pad of pads) {
      flyAgain(pad);
      read(pad);
    }
    polling = pads.length > 0;
    if (polling) requestAnimationFrame(poll);
  }

  function startPolling() {
    if (polling) return;
    polling = true;
    requestAnimationFrame(poll);
  }
  // Polling notices a pad that has gone, and lets go of its keys.
  window.addEventListener("gamepadconnected", startPolling);
  onReleaseAll.push(() => {
    held.clear();
    waitingForRelease.clear();
  });
})();
