// Touch controls: a thumb stick for turning (left, right) and speed (up,
// down), and buttons for climbing, tilting and stopping. They hold the
// program's keys as the keyboard does (page.js, holdKey), so a touch
// flight records and replays as a keyed one. They show on a touch screen,
// or from the first touch on one the browser did not tell of.
"use strict";
(() => {
  const controls = document.getElementById("touch");
  const stick = document.getElementById("stick");
  const knob = document.getElementById("knob");
  const STICK_KEYS = ["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"];

  function showControls() {
    controls.hidden = false;
    document.body.classList.add("touch");
  }
  if (navigator.maxTouchPoints > 0 || matchMedia("(any-pointer: coarse)").matches) showControls();
  // After the touch's own click, which the new layout would move elsewhere.
  window.addEventListener("pointerup", (event) => {
    if (event.pointerType === "touch" && controls.hidden) setTimeout(showControls, 0);
  }, true);
  controls.addEventListener("contextmenu", (event) => event.preventDefault());

  // The stick: a finger's place from its centre, as far as its rim, is how
  // hard each arrow is pushed.
  let stickPointer = null;
  function moveStick(event) {
    const box = stick.getBoundingClientRect();
    const radius = box.width / 2;
    let x = (event.clientX - box.left - radius) / radius;
    let y = (event.clientY - box.top - radius) / radius;
    const length = Math.hypot(x, y);
    if (length > 1) {
      x /= length;
      y /= length;
    }
    knob.style.transform = `translate(calc(-50% + ${x * radius * 0.7}px), calc(-50% + ${y * radius * 0.7}px))`;
    holdByAmount("ArrowLeft", "stick", -x);
    holdByAmount("ArrowRight", "stick", x);
    holdByAmount("ArrowUp", "stick", -y);
    holdByAmount("ArrowDown", "stick", y);
  }
  function releaseStick() {
    stickPointer = null;
    knob.style.transform = "";
    for (const code of STICK_KEYS) holdKey(code, "stick", false);
  }
  stick.addEventListener("pointerdown", (event) => {
    event.preventDefault();
    if (stickPointer !== null) return;
    stickPointer = event.pointerId;
    stick.setPointerCapture(event.pointerId);
    closeHelp();
    moveStick(event);
  });
  stick.addEventListener("pointermove", (event) => {
    if (event.pointerId === stickPointer) moveStick(event);
  });
  for (const end of ["pointerup", "pointercancel", "lostpointercapture"]) {
    stick.addEventListener(end, (event) => {
      if (event.pointerId === stickPointer) releaseStick();
    });
  }

  // A button holds its key while a finger is on it. A tap shorter than a
  // frame still counts: the program sees the press before the release.
  const buttons = Array.from(controls.querySelectorAll(".touch-button"));
  const fingers = new Map(buttons.map((button) => [button, new Set()]));
  function pressButton(button, event) {
    event.preventDefault();
    fingers.get(button).add(event.pointerId);
    button.setPointerCapture(event.pointerId);
    button.classList.add("down");
    closeHelp();
    holdKey(button.dataset.code, "touch", true);
  }
  function liftButton(button, event) {
    const on = fingers.get(button);
    if (!on.delete(event.pointerId) || on.size > 0) return;
    button.classList.remove("down");
    holdKey(button.dataset.code, "touch", false);
  }
  for (const button of buttons) {
    button.addEventListener("pointerdown", (event) => pressButton(button, event));
    for (const end of ["pointerup", "pointercancel", "lostpointercapture"]) {
      button.addEventListener(end, (event) => liftButton(button, event));
    }
  }

  onReleaseAll.push(() => {
    releaseStick();
    for (const button of buttons) {
      fingers.get(button).clear();
      button.classList.remove("down");
    }
  });
})();
