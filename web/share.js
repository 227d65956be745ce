// Shared flights: a link that replays the flight so far (its key script,
// deflated and in base64url, in the URL's fragment, which no server sees)
// over the terrain it flew, and key scripts that name their terrain.
import { EVENT } from "./constants.js";
import { download, flyover, keyScriptWaiters, send, settings, showStatus } from "./state.js";

// A link is outside input: its length and what it unpacks to are bounded.
const FLIGHT_LINK_MAX = 1 << 20; // characters of a whole link
const FLIGHT_SCRIPT_MAX = 8 << 20; // bytes of its key script, unpacked
const MAX_FRAME = 2147483647;

const shareBox = document.getElementById("share-link");

function withTerrain(text) {
    return `# terrain: ${flyover.terrain}\n` + text;
}
export function downloadKeyScript(text) {
    download(new Blob([withTerrain(text)], { type: "text/plain" }), "flyover-keys.txt");
}

// The flight so far as the program gives it for a link: { script, frames }.
function currentFlight() {
    if (flyover.ended) return Promise.resolve(flyover.flight);
    return new Promise((resolve) => {
        keyScriptWaiters.push(resolve);
        send(EVENT.keyScript);
    });
}

export async function pack(text) {
    const packed = new Blob([text]).stream().pipeThrough(new CompressionStream("deflate-raw"));
    const bytes = new Uint8Array(await new Response(packed).arrayBuffer());
    let binary = "";
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

async function unpack(data) {
    let binary;
    try {
        binary = atob(data.replace(/-/g, "+").replace(/_/g, "/"));
    } catch {
        throw new Error("it is not base64url");
    }
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate-raw")).getReader();
    const chunks = [];
    let size = 0;
    try {
        for (;;) {
            const { done, value } = await reader.read();
            if (done) break;
            size += value.length;
            if (size > FLIGHT_SCRIPT_MAX) {
                reader.cancel().catch(() => {});
                throw new RangeError("its key script is longer than any page flight");
            }
            chunks.push(value);
        }
    } catch (error) {
        throw error instanceof RangeError ? error : new Error("its keys do not unpack");
    }
    try {
        return new TextDecoder("utf-8", { fatal: true }).decode(await new Blob(chunks).arrayBuffer());
    } catch {
        throw new Error("its keys are not text");
    }
}

// The flight in the URL's fragment: { frames, script }, or null without
// one; a bad one throws, saying what is wrong with it.
async function readSharedFlight() {
    const fragment = location.hash;
    if (!fragment.startsWith("#flight=")) return null;
    if (location.href.length > FLIGHT_LINK_MAX) throw new Error("it is too long");
    const match = /^#flight=(\d{1,10})\.([A-Za-z0-9_-]+)$/.exec(fragment);
    if (!match) throw new Error("it is not a frame count and keys");
    const frames = Number(match[1]);
    if (frames < 1 || frames > MAX_FRAME) throw new Error("its frame count is out of range");
    return { frames, script: await unpack(match[2]) };
}

// Before the program starts: the shared flight's keys as its file, and the
// setting that replays them. A bad link is said (`notice`), and the page
// flies as usual.
export function takeSharedFlight(notice) {
    if (!location.hash.startsWith("#flight=")) return;
    const { Module } = window;
    Module.addRunDependency("shared-flight");
    readSharedFlight()
        .then(({ frames, script }) => {
            Module.FS.writeFile("/maps/shared-keys", script);
            settings.push("--shared", "shared-keys", String(frames));
            flyover.replayUntil = frames;
        })
        .catch((error) => notice(`this shared flight's link is damaged (${error.message}): flying as usual`))
        .finally(() => Module.removeRunDependency("shared-flight"));
}

// A link to the flight so far over this terrain, shown and copied. Map
// files chosen on the page cannot go in a link.
export async function share() {
    if (flyover.terrain.startsWith("map files")) {
        showStatus(
            "Map files of your own cannot go in a link: share a flight over the built-in terrain " +
                "or a New terrain.",
            true,
        );
        return null;
    }
    const { script, frames } = (await currentFlight()) || { frames: 0 };
    if (frames === 0) {
        showStatus("Nothing is flown yet to share.", true);
        return null;
    }
    const terrain = flyover.terrain.startsWith("seed ") ? "?seed=" + flyover.terrain.slice(5) : "";
    const link = location.origin + location.pathname + terrain + `#flight=${frames}.` + (await pack(script));
    if (link.length > FLIGHT_LINK_MAX) {
        showStatus("This flight is too long for a link: download its key script instead.", true);
        return null;
    }
    flyover.shareLink = link;
    shareBox.value = link;
    shareBox.hidden = false;
    shareBox.select();
    const what = `A link that replays this flight's ${frames} frames`;
    try {
        await navigator.clipboard.writeText(link);
        showStatus(what + " is copied.", false);
    } catch {
        showStatus(what + ": copy it from the box.", false);
    }
    return link;
}

// A new flight in the fragment is a new page (browsers keep the page for it).
window.addEventListener("hashchange", () => {
    if (location.hash.startsWith("#flight=")) location.reload();
});

flyover.share = () => share();
flyover.pack = (text) => pack(text); // for the tests' damaged links
