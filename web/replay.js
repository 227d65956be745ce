// A shared flight's replay as the program tells it (web/front): how far it
// is, its pace (fast-forward), and the button that takes the controls at
// the frame shown. The program decides; this shows what it is told and
// sends what is pressed.
import { EVENT } from "./constants.js";
import { flyover, releaseAll, send, showStatus } from "./state.js";

const box = document.getElementById("replay");
const progress = document.getElementById("replay-progress");
const frameText = document.getElementById("replay-frame");
const speeds = document.querySelectorAll("#replay [data-speed]");
let lastFrame = 0; // the replay's last frame, 0 once the flight is the user's
let announce = false; // said with the first frame, after what the program says of the terrain

// The program replays to `last` at `speed` times the real pace, or (0) the
// flight is the user's now.
export function replaying(last, speed) {
    if (last) {
        announce = !lastFrame;
        lastFrame = last;
        flyover.replayUntil = last;
        flyover.replaySpeed = speed;
        progress.max = last;
        for (const button of speeds) button.classList.toggle("on", Number(button.dataset.speed) === speed);
        box.hidden = false;
        return;
    }
    if (!lastFrame) return;
    // Keys held through the replay went nowhere: they start afresh.
    releaseAll();
    showStatus(
        flyover.frames < lastFrame
            ? "You took the controls: the flight is yours."
            : "The shared flight is replayed: the controls are yours.",
        false,
    );
    lastFrame = 0;
    flyover.replayUntil = 0;
    flyover.replaySpeed = 1;
    box.hidden = true;
}

// Each frame presented: the replay's progress.
export function showFrame(frame) {
    if (!lastFrame) return;
    if (announce) showStatus(`Replaying a shared flight to frame ${lastFrame}; then the controls are yours.`, false);
    announce = false;
    progress.value = Math.min(frame, lastFrame);
    frameText.textContent = `frame ${frame} of ${lastFrame}`;
}

for (const button of speeds) {
    button.addEventListener("click", () => send(EVENT.replaySpeed, Number(button.dataset.speed)));
}
document.getElementById("take-over").addEventListener("click", () => send(EVENT.takeOver));
flyover.takeOver = () => send(EVENT.takeOver);
flyover.replaySpeed = 1;
flyover.fastForward = (speed) => send(EVENT.replaySpeed, speed);
