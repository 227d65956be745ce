// The picture's place and its two views: the exact picture, 320 x 200 shown
// at 4:3 as large as the stage allows, and the smooth view, which fills the
// stage at its device pixels. The program's side decides which view shows,
// the smooth view's size and its camera between frames, and when it draws
// (web/front/page_view.h): here the page asks it for a picture at each
// animation frame, shows what it is given, and remembers the view chosen.
import { SHOWN } from "./constants.js";
import { HEIGHT, WIDTH, canvas, context, flyover, rememberView } from "./state.js";

const stage = document.getElementById("stage");
const button = document.getElementById("view");
let smooth = false;
let animating = false;
// The canvas's size on the page, in CSS pixels.
let cssWidth = 0;
let cssHeight = 0;

function fit() {
    const box = stage.getBoundingClientRect();
    if (smooth) {
        cssWidth = Math.floor(box.width);
        cssHeight = Math.floor(box.height);
    } else {
        cssWidth = Math.min(Math.floor(box.width), Math.round((box.height * SHOWN.width) / SHOWN.height));
        cssHeight = Math.min(Math.floor(box.height), Math.round((cssWidth * SHOWN.height) / SHOWN.width));
    }
    canvas.style.width = cssWidth + "px";
    canvas.style.height = cssHeight + "px";
}
// The box changes with the window, fullscreen, the help and the bar.
new ResizeObserver(fit).observe(stage);

function animationFrame() {
    animating = smooth;
    if (!smooth) return;
    window.Module._page_animation_frame(cssWidth, cssHeight, window.devicePixelRatio || 1);
    requestAnimationFrame(animationFrame);
}

Object.assign(window.Module.page, {
    // The view shown from now on; `chosen` when the user switched to it.
    viewShown(name, chosen) {
        smooth = name === "smooth";
        flyover.view = name;
        if (chosen) rememberView(name);
        document.body.classList.toggle("smooth-view", smooth);
        button.setAttribute("aria-pressed", String(smooth));
        if (!smooth) {
            canvas.width = WIDTH;
            canvas.height = HEIGHT;
        }
        fit();
        if (smooth && !animating) {
            animating = true;
            requestAnimationFrame(animationFrame);
        }
    },
    // The smooth view's picture, its pixels in the module's memory.
    showView(pixels, width, height) {
        if (canvas.width !== width || canvas.height !== height) {
            canvas.width = width;
            canvas.height = height;
        }
        context.putImageData(new ImageData(pixels, width, height), 0, 0);
        flyover.viewPictures++;
    },
});

// Once the program has said which view it shows, it takes the other.
button.addEventListener("click", () => {
    if (flyover.view) window.Module._page_toggle_view();
});
