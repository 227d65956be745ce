// A small WebM of the canvas beside the program's own GIF clip (F10,
// Record), where the browser has MediaRecorder.
import { canvas, download, flyover } from "./state.js";

const VIDEO_TYPES = ["video/webm;codecs=vp9", "video/webm;codecs=vp8", "video/webm"];
let video = null;

// Where the browser can, with the reason where it cannot (flyover.videoMissing).
function videoType() {
    if (typeof MediaRecorder === "undefined") return { missing: "this browser has no MediaRecorder" };
    if (!canvas.captureStream) return { missing: "this browser cannot stream a canvas" };
    const type = VIDEO_TYPES.find((t) => MediaRecorder.isTypeSupported(t));
    return type ? { type } : { missing: "this browser records no WebM" };
}

export function startVideo() {
    const { type, missing } = videoType();
    flyover.videoMissing = missing || null;
    if (!type) return;
    const chunks = [];
    // The picture changes about 18 times a second; 320 x 200 needs little.
    const recorder = new MediaRecorder(canvas.captureStream(20), { mimeType: type, videoBitsPerSecond: 1000000 });
    recorder.ondataavailable = (event) => {
        if (event.data.size) chunks.push(event.data);
    };
    // A recorder that captured nothing (a clip stopped before the browser
    // took a picture of the canvas) gives no file, and says so.
    recorder.onstop = () => {
        if (chunks.length) download(new Blob(chunks, { type: "video/webm" }), "flyover.webm");
        else flyover.videoMissing = "the browser's recorder captured no video";
    };
    recorder.start(1000);
    video = recorder;
}

export function stopVideo() {
    if (video && video.state !== "inactive") video.stop();
    video = null;
}
