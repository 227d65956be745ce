// Clips and pictures beside the program's own: while the program records a
// GIF clip (F10, Record), a small WebM of the canvas where the browser has
// MediaRecorder; and the picture as the page shows it, at 4:3.
// Uses page.js's canvas, flyover and download.
"use strict";

const VIDEO_TYPES = ["video/webm;codecs=vp9", "video/webm;codecs=vp8", "video/webm"];
let video = null;

// Where the browser can, with the reason where it cannot (flyover.videoMissing).
function videoType() {
  if (typeof MediaRecorder === "undefined") return { missing: "this browser has no MediaRecorder" };
  if (!canvas.captureStream) return { missing: "this browser cannot stream a canvas" };
  const type = VIDEO_TYPES.find((t) => MediaRecorder.isTypeSupported(t));
  return type ? { type } : { missing: "this browser records no WebM" };
}

function startVideo() {
  const { type, missing } = videoType();
  flyover.videoMissing = missing || null;
  if (!type) return;
  const chunks = [];
  // The picture changes about 18 times a second; 320 x 200 needs little.
  const recorder = new MediaRecorder(canvas.captureStream(20), { mimeType: type, videoBitsPerSecond: 1000000 });
  recorder.ondataavailable = (event) => { if (event.data.size) chunks.push(event.data); };
  recorder.onstop = () => download(new Blob(chunks, { type: "video/webm" }), "flyover.webm");
  recorder.start(1000);
  video = recorder;
}

function stopVideo() {
  if (video && video.state !== "inactive") video.stop();
  video = null;
}

// The frame's row shown on row `row` of the 240-row picture: the middle
// row of every five is shown twice, as the program's 4:3 recordings do.
function aspectSourceRow(row) {
  const within = row % 6;
  return Math.floor(row / 6) * 5 + (within <= 2 ? within : within - 1);
}

// The picture at 4:3 as shown, 640 x 480 (each pixel 2 x 2), as a PNG.
function savePictureAsShown() {
  const out = document.createElement("canvas");
  out.width = 640;
  out.height = 480;
  const drawing = out.getContext("2d", { alpha: false });
  drawing.imageSmoothingEnabled = false;
  for (let row = 0; row < 240; row++) drawing.drawImage(canvas, 0, aspectSourceRow(row), 320, 1, 0, row * 2, 640, 2);
  out.toBlob((blob) => download(blob, "flyover-4x3.png"), "image/png");
}
