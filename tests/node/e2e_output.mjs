// extract_text, the output tools, arrange_window, set_desktop_icons and the
// settings tools end to end: the official MCP client SDK drives
// framelux-mcp against the real application on the X display. Results are
// read back with independent tools (xclip, xdotool, xwininfo, python).
// Reads its settings from the JSON file named on the command line; prints
// one "ok: ..." line per check and exits 1 at the first failure.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import * as helpers from "./prompt_helpers.mjs";
import { check, errorText, fail, json } from "./check_helpers.mjs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));
const { sleep, x } = helpers;
const run = (program, args, options = {}) => execFileSync(program, args, { encoding: "utf8", ...options });

const answer = (button) => helpers.answerCategoryPromptOrFail(config.appPid, button, config.scratchShot);

async function connect(name) {
  const client = new Client({ name, version: "1.0.0" });
  try {
    await client.connect(new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" }));
  } catch (error) {
    fail("connect: " + error);
  }
  return client;
}

const client = await connect("e2e-output");
const call = (name, args) => client.callTool({ name, arguments: args });

// The client's own first-use prompt.
const status = call("get_status", {});
await answer("allowOnce");
json(await status);

// ---- extract_text from a file: text and a QR code.
const read = json(await call("extract_text", { path: config.textImage, detail: "lines", find: "invoice" }));
check(read.text.includes("Invoice 2041") && read.text.includes("Total due"), "extract_text: the text of a file", read.text);
check(JSON.stringify(read.codes) === JSON.stringify(["https://example.com/pay"]), "extract_text: the QR payload", read.codes);
check(read.source.path === config.textImage && read.source.kind === "image", "extract_text: the file is the source", read.source);
// The code's modules are no line of text.
const textLines = read.lines.map((l) => l.text);
check(textLines.join("|") === "Invoice 2041|Total due 120 EUR" && read.found.length === 1 && read.found[0].text === "Invoice",
      "extract_text: line boxes and find", { lines: read.lines, found: read.found });

// Masking for the agent, the real text on the clipboard.
const masked = json(await call("extract_text", { path: config.mailImage, copy_to_clipboard: true, save_to_notes: true }));
check(masked.text.includes("[email hidden]") && !masked.text.includes("jane.doe@example.com"),
      "extract_text: the e-mail address is masked", masked.text);
check(run("xclip", ["-o", "-selection", "clipboard"]).includes("jane.doe@example.com"),
      "extract_text: the clipboard holds the real text");
const notes = readdirSync(config.saveFolder).filter((n) => n.endsWith(".txt"));
check(notes.length === 1 && readFileSync(config.saveFolder + "/" + notes[0], "utf8").includes("jane.doe@example.com"),
      "extract_text: the note is a .txt in the save folder", notes);

// A screen read asks for capture access; the boxes sit on the xterm's glyphs.
const refusedRead = call("extract_text", { target: "screen" });
await answer("deny");
check(errorText(await refusedRead) === "The user declined: read text on your screen.", "extract_text: Don't Allow refuses");
// The xterm in front, its title bar active, whichever window the prompts
// left the focus to.
x("windowactivate", "--sync", config.xtermId);
const screenRead = call("extract_text", { target: "screen", detail: "lines", find: config.xtermWords });
await answer("allowAlways");
const onScreen = json(await screenRead);
check(onScreen.source.target === "screen" && onScreen.text.includes(config.xtermWords),
      "extract_text: the screen shows the xterm's words", onScreen.text);
const box = onScreen.found[0]?.rect;
const g = config.xtermGlyphs;
const within4 = (a, b) => Math.abs(a - b) <= 4;
// Every edge on the ink, also below, where the cursor waits on the next row.
check(box && within4(box.x, g.x) && within4(box.x + box.width, g.x + g.width) && within4(box.y, g.y) &&
      within4(box.y + box.height, g.y + g.height),
      "extract_text: the phrase's box is on the glyphs' ink", { box, ink: g });

// ---- copy_to_clipboard.
const copiedText = json(await call("copy_to_clipboard", { text: "Cafe\u0301" }));
check(copiedText.copied === "text" && copiedText.characters === 4, "copy: a combining accent counts once", copiedText);
check(run("xclip", ["-o", "-selection", "clipboard"]) === "Cafe\u0301", "copy: xclip reads the text");
const copiedImage = json(await call("copy_to_clipboard", { path: config.textImage }));
check(copiedImage.copied === "image", "copy: an image as image data", copiedImage);
const pasted = execFileSync("xclip", ["-o", "-selection", "clipboard", "-t", "image/png"]);
check(Buffer.compare(pasted, readFileSync(config.textImage)) === 0, "copy: the PNG bytes are the file's");
const copiedMovie = json(await call("copy_to_clipboard", { path: config.movie }));
const uris = run("xclip", ["-o", "-selection", "clipboard", "-t", "text/uri-list"]).trim();
check(copiedMovie.copied === "file" && uris === "file://" + config.movie, "copy: a movie as a file reference", uris);

// ---- pin_screenshot.
const ownWindows = () => {
  try {
    return x("search", "--onlyvisible", "--pid", String(config.appPid)).split("\n").filter(Boolean);
  } catch {
    return [];
  }
};
const geometry = (id) => Object.fromEntries(x("getwindowgeometry", "--shell", id).split("\n").map((l) => l.split("=")));
// A corner inside the work area: the window manager keeps windows out of the
// tray panel's band at the top.
const pinned = json(await call("pin_screenshot", { path: config.textImage, at: { x: 40, y: 100 } }));
check(pinned.pinned === config.textImageName, "pin: named after the file", pinned);
let pinWindow = null;
for (let i = 0; i < 50 && !pinWindow; ++i, await sleep(100))
  pinWindow = ownWindows().find((id) => { const g = geometry(id); return g.X === "40" && g.Y === "100"; });
check(pinWindow, "pin: its top-left corner is where it was asked", ownWindows().map((id) => ({ id, ...geometry(id) })));
check(json(await call("pin_screenshot", { action: "hide_all" })).pins_hidden === true, "pin: hide_all");
check(json(await call("pin_screenshot", { action: "hide_all" })).pins_hidden === true, "pin: hide_all again changes nothing");
check(json(await call("pin_screenshot", { action: "show_all" })).pins_hidden === false, "pin: show_all");
check(json(await call("pin_screenshot", { action: "close_all" })).pins === 0, "pin: close_all");

// ---- arrange_window on the xterm.
const target = { app: "xterm", window_title: config.xtermTitle };
const sized = json(await call("arrange_window", { ...target, size: "640x480" }));
// An xterm sizes itself in whole character cells.
const near = (a, b, slack) => Math.abs(a - b) <= slack;
check(near(sized.frame.width, 640, 24) && near(sized.frame.height, 480, 40), "arrange: size", sized.frame);
const xwin = () => run("xwininfo", ["-id", config.xtermId]);
const moved = json(await call("arrange_window", { ...target, x: 120 }));
check(moved.frame.x === 120 && moved.frame.y === sized.frame.y && moved.frame.width === sized.frame.width, "arrange: x alone", moved.frame);
const centred = json(await call("arrange_window", { ...target, center: true }));
check(Math.abs(centred.frame.x + centred.frame.width / 2 - config.screen.width / 2) <= 1, "arrange: centred", centred.frame);
// A size past the screen stops at the work area, and the xterm lives on.
const huge = json(await call("arrange_window", { ...target, width: 1e9, height: 1e9 }));
const hugeSize = run("xwininfo", ["-id", config.xtermId]);
const side = (name) => Number(new RegExp(name + ": +(\\d+)").exec(hugeSize)?.[1]);
check(huge.frame.width <= config.screen.width && huge.frame.height <= config.screen.height &&
      side("Width") <= config.screen.width && side("Height") <= config.screen.height,
      "arrange: a huge size is kept within the screen", { frame: huge.frame, xwininfo: hugeSize });
const pixels = json(await call("arrange_window", { ...target, width: 500, height: 300, pixels: true }));
check(near(pixels.capture_pixels.width, 500, 24) && near(pixels.capture_pixels.height, 300, 40), "arrange: pixels", pixels);
json(await call("arrange_window", { ...target, bring_to_front: true }));
await sleep(300);
check(x("getactivewindow") === config.xtermId, "arrange: bring_to_front activates the xterm");
const limited = await call("arrange_window", { app: "tk", window_title: config.tkTitle, width: 120, height: 110 });
check(!limited.isError && limited.content.some((c) => c.text?.includes("settled at")), "arrange: a minimum size gives the note",
      limited.content);
check(xwin().includes("Width:"), "arrange: the xterm is still there");

// ---- set_desktop_icons.
check(json(await call("set_desktop_icons", { hidden: true })).desktop_icons_hidden === true, "desktop icons: hidden");
check(json(await call("set_desktop_icons", { hidden: true })).desktop_icons_hidden === true, "desktop icons: hidden twice");
check(json(await call("set_desktop_icons", { hidden: false })).desktop_icons_hidden === false, "desktop icons: shown");

// ---- show_in_framelux.
const shown = json(await call("show_in_framelux", { view: "settings", settings_tab: "recording" }));
check(shown.shown === "settings", "show: settings");
json(await call("show_in_framelux", { view: "video_editor", path: config.movie }));
json(await call("show_in_framelux", { view: "finder", path: config.textImage }));
for (let i = 0; i < 50 && !existsSync(config.revealed); ++i) await sleep(100);
check(existsSync(config.revealed) && readFileSync(config.revealed, "utf8") === "file://" + config.textImage + "\n",
      "show: finder asks the file manager to show the file", existsSync(config.revealed) && readFileSync(config.revealed, "utf8"));
json(await call("show_in_framelux", { view: "default_app", path: config.textImage }));
for (let i = 0; i < 50 && !existsSync(config.opened); ++i) await sleep(100);
check(existsSync(config.opened) && readFileSync(config.opened, "utf8").includes(config.textImageName),
      "show: default_app hands the image to xdg-open");
const log = () => readFileSync(config.appLog, "utf8");
check(log().includes("settings tab recording") && log().includes("open movie " + config.movie),
      "show: each view's log line");
check(errorText(await call("show_in_framelux", { view: "default_app", path: config.launcher })) ===
      "default_app opens images, movies, PDFs and documents only.", "show: a launcher is not opened");
check(errorText(await call("show_in_framelux", { view: "video_editor", path: config.textImage })) ===
      "The video editor opens MP4/MOV files.", "show: video_editor needs a movie");
check(errorText(await call("show_in_framelux", { view: "Editor", path: config.textImage })) ===
      "Unknown view “Editor”.", "show: unknown view");
// No KDE Connect here: nearby sharing is an error, not a success.
check(errorText(await call("show_in_framelux", { view: "airdrop", path: config.textImage })) ===
      "Nearby sharing is not available on this computer.", "show: airdrop without a nearby device");

// ---- settings.
const settings = json(await call("get_settings", {}));
check(Object.keys(settings.settings).length === 44, "settings: 44 entries");
const fps = () => JSON.parse(run("python3", ["-c", "import json,sys;print(json.dumps(json.load(open(sys.argv[1])).get('recFPS')))",
                                             config.settingsFile]));
const before = fps();
const denied = call("update_settings", { settings: { recording_fps: 24 } });
await answer("deny");
check((await denied).isError && fps() === before, "settings: Don't Allow writes nothing");

// While the prompt is open a second client never sees or moves it.
const allowed = call("update_settings", { settings: { recording_fps: 24 } });
const panel = await helpers.waitForPanel(config.appPid, 5000);
check(panel, "settings: the manage prompt is up");
// The same client name: the approval given above covers it.
const other = await connect("e2e-output");
const listed = JSON.stringify(json(await other.callTool({ name: "list_windows", arguments: { app: "Framelux" } })));
check(!listed.includes(`"window_id":${Number(panel.id)}`), "hidden: list_windows leaves the prompt out", listed);
const moveIt = await other.callTool({ name: "arrange_window", arguments: { window_id: Number(panel.id), x: 5 } });
check(moveIt.isError, "hidden: arrange_window cannot move the prompt", moveIt.content);
const shootIt = await other.callTool({ name: "take_screenshot", arguments: { window_id: Number(panel.id) } });
check(shootIt.isError, "hidden: take_screenshot cannot capture the prompt", shootIt.content);
const readIt = await other.callTool({ name: "extract_text", arguments: { target: "window", window_id: Number(panel.id) } });
check(readIt.isError, "hidden: extract_text cannot read the prompt's window", readIt.content);
const screenNow = json(await other.callTool({ name: "extract_text", arguments: { target: "screen" } }));
check(!screenNow.text.includes("change settings"), "hidden: a screen read leaves the prompt out", screenNow.text);
const g2 = geometry(panel.id);
check(Number(g2.X) === panel.x && Number(g2.Y) === panel.y, "hidden: the prompt did not move");
await answer("allowOnce");
check(!(await allowed).isError && fps() === 24, "settings: Allow Once writes Framelux.json");
await other.close();

await client.close();
console.log("done");
