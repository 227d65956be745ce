// Map files: the height map and the colour map chosen one by one, or both
// dropped at once. They go to the program's offer folder, and the program
// judges them as the window does (host/drops/drop_pair.h): the loader's
// checks, a dropped pair put in order by its palettes, a chosen pair
// flown as given and said so when it looks swapped.
import { notice, offerMaps } from "./program.js";
import { showStatus } from "./state.js";

async function offer(files, dropped) {
    const names = files.map((file) => file.name);
    if (names[0] === names[1]) {
        notice(names[0] + " is named for both the height map and the colour map");
        return;
    }
    const contents = await Promise.all(files.map((file) => file.arrayBuffer()));
    names.forEach((name, i) => window.Module.FS.writeFile("/offered/" + name, new Uint8Array(contents[i])));
    offerMaps(names, dropped);
}

const chosen = { height: null, color: null };
function choose(which, file) {
    chosen[which] = file;
    if (chosen.height && chosen.color) {
        offer([chosen.height, chosen.color], false);
        chosen.height = chosen.color = null;
    } else {
        showStatus(file.name + " as the " + (which === "height" ? "height" : "colour") + " map; now the other one");
    }
}
for (const [id, which] of [
    ["height-file", "height"],
    ["color-file", "color"],
]) {
    document.getElementById(id).addEventListener("change", (event) => {
        if (event.target.files[0]) choose(which, event.target.files[0]);
        event.target.value = "";
    });
}

document.addEventListener("dragover", (event) => event.preventDefault());
document.addEventListener("drop", (event) => {
    event.preventDefault();
    const files = Array.from(event.dataTransfer.files);
    if (files.length !== 2) {
        notice("drop two BMP files at once: the height map and the colour map");
        return;
    }
    offer(files, true);
});
