// take_screenshot end to end: the official MCP client SDK drives
// framelux-mcp against the real application on the X display. Reads its
// settings from the JSON file named on the command line; prints one
// "ok: ..." line per check and exits 1 at the first failure.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { isDeepStrictEqual } from "node:util";
import * as helpers from "./prompt_helpers.mjs";
import { check, fail, json } from "./check_helpers.mjs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));
const { sleep, x } = helpers;

async function answer(button) {
  try {
    await helpers.answerCategoryPrompt(config.appPid, button, config.scratchShot);
  } catch (error) {
    fail(String(error.message ?? error));
  }
}
const identify = (file) => execFileSync("identify", ["-format", "%w %h", file], { encoding: "utf8" }).trim();
const shoot = (args, options) => client.callTool({ name: "take_screenshot", arguments: args }, undefined, options);

const transport = new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" });
const client = new Client({ name: "e2e-capture", version: "1.0.0" });
try {
  await client.connect(transport);
} catch (error) {
  fail("connect: " + error);
}

// The client's own first-use prompt.
const status = client.callTool({ name: "get_status", arguments: {} });
await answer("allowOnce");
const displays = json(await status).displays;
const screen = displays[0];

// Capture set to "ask": Don't Allow refuses with the exact sentence,
// Allow Once captures, and "off" later refuses without a prompt.
const refused = shoot({});
await answer("deny");
const refusal = await refused;
check(refusal.isError === true && refusal.content.length === 1 &&
      refusal.content[0].text === "The user declined: capture your screen.", "Don't Allow: refused", refusal.content);

const allowed = shoot({});
await answer("allowOnce");
const first = await allowed;
const shot = json(first);
// "app" and "window" name the frontmost window when there is one.
const keys = Object.keys(shot).filter((k) => k !== "app" && k !== "window").sort().join(",");
check(keys === "bytes,capture_id,display_id,editable_project,height,kind,path,pixels_per_point,preview,screen_rect,target,width",
      "no arguments: the keys", keys);
check(shot.target === "screen" && shot.kind === "image" && shot.display_id === screen.display_id &&
      shot.pixels_per_point === 1 && shot.width === screen.pixels.width && shot.height === screen.pixels.height,
      "no arguments: a whole display", shot);
check(isDeepStrictEqual(shot.screen_rect, screen.frame), "no arguments: screen_rect is the display", shot.screen_rect);
check(shot.path === config.history + "/" + shot.capture_id && existsSync(shot.path) && shot.capture_id.endsWith(".png"),
      "no arguments: stored in the history", shot.path);
check(new RegExp(config.namePattern).test(shot.capture_id), "no arguments: named by the template", shot.capture_id);
const image = first.content.find((c) => c.type === "image");
check(image && first.content.filter((c) => c.type === "image").length === 1, "no arguments: one preview image");
const previewFile = config.scratch + "/preview." + (image.mimeType === "image/png" ? "png" : "jpg");
writeFileSync(previewFile, Buffer.from(image.data, "base64"));
check(identify(previewFile) === `${shot.preview.width} ${shot.preview.height}`, "preview decodes at its reported size",
      shot.preview);
// Previews fit 1568 pixels on the long side (on a 3000×2000 display:
// 1568×1045 at 0.5227).
const longSide = Math.min(1568, Math.max(shot.width, shot.height));
check(Math.max(shot.preview.width, shot.preview.height) === longSide &&
      Math.abs(shot.preview.width - Math.round(shot.width * longSide / Math.max(shot.width, shot.height))) <= 1 &&
      Math.abs(shot.preview.height - Math.round(shot.height * longSide / Math.max(shot.width, shot.height))) <= 1 &&
      Math.abs(shot.preview.scale - longSide / Math.max(shot.width, shot.height)) < 0.0001,
      "preview: 1568 on the long side at its scale", shot.preview);
check(!first.content[0].text.includes(image.data.slice(0, 64)) && first.structuredContent === undefined,
      "no image bytes in the text");
// The stored pixels are the screen as an independent grabber sees it. The
// approval prompt answered just before is Framelux's own window, left out
// of the capture; the reply can come before it has left the screen.
for (let waited = 0; waited < 5000 && helpers.findPanel(config.appPid); waited += 100) await sleep(100);
// The tray panel along the top holds Framelux's own icon, which captures
// leave out: the comparison starts below it. Framelux's own announcement
// toast shows up only in the grabber's copy, and on a busy machine the
// prompt may still be on its way out: grab again until the screen has
// settled (at most 6 s).
const below = `${shot.width}x${shot.height - 40}+0+40`;
let difference = "";
for (let waited = 0; waited < 6000; waited += 300) {
  await sleep(300);
  execFileSync("import", ["-window", "root", config.scratch + "/root.png"]);
  difference = execFileSync("sh", ["-c", `compare -fuzz 3% -metric AE '${shot.path}[${below}]' '${config.scratch}/root.png[${below}]' null: 2>&1 || true`],
                            { encoding: "utf8" }).trim();
  if (Number(difference) < shot.width * shot.height / 100) break;
}
check(Number(difference) < shot.width * shot.height / 100, "pixels match import -window root", difference);

// Always Allow from here on.
const always = shoot({ return_image: false, rect: { x: -50, y: -40, width: 200, height: 100 } });
await answer("allowAlways");
const clipped = json(await always);
check(clipped.target === "area" && clipped.width === 150 && clipped.height === 60 &&
      isDeepStrictEqual(clipped.screen_rect, { x: 0, y: 0, width: 150, height: 60 }) && clipped.preview === undefined,
      "area: clipped to the display, no preview", clipped);
const again = json(await shoot({ target: "previous_area", return_image: false }));
check(again.width === 150 && again.height === 60 && again.target === "area", "previous_area: the same area", again);
const off = await shoot({ rect: { x: 99999, y: 0, width: 10, height: 10 } });
check(off.isError && off.content[0].text ===
      `That area is off the display (display is ${screen.frame.width}×${screen.frame.height} points).`,
      "area: off the display", off.content);
const unknown = await shoot({ target: "Screen" });
check(unknown.isError && unknown.content[0].text === "Unknown target “Screen”.", "unknown target", unknown.content);

// A window by app, without its shadow.
const win = json(await shoot({ app: "xterm", window_title: config.xtermTitle, window_shadow: false, return_image: false }));
check(win.target === "window" && win.app === "XTerm" && win.window === config.xtermTitle &&
      win.width === config.xtermFrame.width && win.height === config.xtermFrame.height && win.screen_rect === undefined,
      "window: the xterm alone", win);
const shadowed = json(await shoot({ app: "xterm", window_title: config.xtermTitle, window_shadow: true, return_image: false }));
check(shadowed.width === config.xtermFrame.width + 96 && shadowed.height === config.xtermFrame.height + 96,
      "window: with its shadow", shadowed);
// A window capture keeps an editable project, there when the answer comes.
const projectOf = (shot) => config.projects + "/" + shot.capture_id + ".framelux";
check(win.editable_project === true && existsSync(projectOf(win)) && shadowed.editable_project === true &&
      existsSync(projectOf(shadowed)), "window: editable_project is true and the project is there", { win, shadowed });
check(shot.editable_project === false && !existsSync(projectOf(shot)), "screen: no project, editable_project false", shot);
const withPreset = json(await shoot({ app: "xterm", window_title: config.xtermTitle, preset: "Midnight",
                                      return_image: false }));
check(withPreset.editable_project === true && existsSync(projectOf(withPreset)),
      "window with a preset: editable_project is true", withPreset);

// The user drags out an area: the result is that rectangle, as it was on
// screen, and it becomes the previous area. Other captures meanwhile are
// told that Framelux is busy.
const selectionTitle = "Framelux selection";
execFileSync("import", ["-window", "root", config.scratch + "/before-selection.png"]);
const selecting = shoot({ target: "select_area", return_image: false });
check(await helpers.waitForTitled(config.appPid, selectionTitle, 10000), "select_area: the overlay is shown");
await sleep(150);
const busy = await shoot({ return_image: false });
check(busy.isError && busy.content[0].text ===
      "Framelux is busy with another capture on screen. Try again when it is finished.", "busy during the user's selection",
      busy.content);
// The area holds the root and the xterm's text, not its title bar, text
// cursor or bottom handle: those change when the overlay takes the focus
// and the window manager gives it back, which on a busy machine can come
// after the capture.
await helpers.drag({ x: 250, y: 340 }, { x: 490, y: 440 });
const selected = json(await selecting);
check(selected.target === "area" && selected.width === 240 && selected.height === 100 &&
      isDeepStrictEqual(selected.screen_rect, { x: 250, y: 340, width: 240, height: 100 }),
      "select_area: the dragged rectangle", selected);
const region = "240x100+250+340";
const selectedDifference = execFileSync("sh", ["-c", `compare -fuzz 3% -metric AE '${selected.path}' '${config.scratch}/before-selection.png[${region}]' null: 2>&1 || true`],
                                        { encoding: "utf8" }).trim();
check(Number(selectedDifference) < 240 * 100 / 100, "select_area: the pixels that were there", selectedDifference);
check(await helpers.waitForTitled(config.appPid, selectionTitle, 5000, false), "select_area: the overlay is gone");
const previous = json(await shoot({ target: "previous_area", return_image: false }));
check(isDeepStrictEqual(previous.screen_rect, selected.screen_rect), "select_area: becomes the previous area", previous);

const escaping = shoot({ target: "select_area" });
check(await helpers.waitForTitled(config.appPid, selectionTitle, 10000), "select_area: the overlay again");
await sleep(150);
x("key", "Escape");
const escaped = await escaping;
check(escaped.isError && escaped.content[0].text === "The user cancelled the selection.", "select_area: Esc cancels",
      escaped.content);
check(await helpers.waitForTitled(config.appPid, selectionTitle, 5000, false), "select_area: Esc closes the overlay");

// The user clicks a window.
const pickerTitle = "Framelux window picker";
const xtermID = x("search", "--onlyvisible", "--name", `^${config.xtermTitle}$`).split("\n")[0];
const picking = shoot({ target: "select_window", window_shadow: false, return_image: false });
check(await helpers.waitForTitled(config.appPid, pickerTitle, 10000), "select_window: the picker is shown");
await sleep(150);
x("mousemove", "--sync", "20", "700");
x("mousemove", "--sync", "400", "350");
await sleep(100);
x("click", "1");
const picked = json(await picking);
check(picked.target === "window" && picked.app === "XTerm" && picked.window === config.xtermTitle &&
      isDeepStrictEqual({ width: picked.width, height: picked.height }, helpers.framedSize(xtermID)) &&
      picked.screen_rect === undefined, "select_window: the clicked window", picked);
const unpicking = shoot({ target: "select_window" });
check(await helpers.waitForTitled(config.appPid, pickerTitle, 10000), "select_window: the picker again");
await sleep(150);
x("key", "Escape");
const unpicked = await unpicking;
check(unpicked.isError && unpicked.content[0].text === "The user cancelled the window selection.",
      "select_window: Esc cancels", unpicked.content);
check(await helpers.waitForTitled(config.appPid, pickerTitle, 5000, false), "select_window: Esc closes the picker");

// A call the client gives up on ends its overlay: after a client time-out
// (the SDK then sends notifications/cancelled) or a cancel, the picker or
// the selection is gone and the next capture is not refused as busy.
const givenUp = async (label, title, args, options, abort) => {
  const call = shoot({ ...args, return_image: false }, options);
  check(await helpers.waitForTitled(config.appPid, title, 10000), label + ": the overlay is shown");
  if (abort) abort.abort();
  let rejected = false;
  try { await call; } catch { rejected = true; }
  check(rejected, label + ": the client gave up on the call");
  check(await helpers.waitForTitled(config.appPid, title, 5000, false), label + ": the overlay is gone");
  const next = await shoot({ return_image: false });
  check(!next.isError && json(next).target === "screen", label + ": the next capture is taken", next.content);
};
await givenUp("select_window timed out", pickerTitle, { target: "select_window" }, { timeout: 8000 });
const aborting = new AbortController();
await givenUp("select_window cancelled", pickerTitle, { target: "select_window" }, { signal: aborting.signal }, aborting);
const abortingArea = new AbortController();
await givenUp("select_area cancelled", selectionTitle, { target: "select_area" }, { signal: abortingArea.signal },
              abortingArea);

// Framelux's own tray menu, opened for the shot and closed again.
const menuStarted = Date.now();
const menuShot = json(await shoot({ target: "framelux_menu", window_shadow: false, delay_seconds: 30 }));
check(Date.now() - menuStarted < 20000, "framelux_menu: no countdown", Date.now() - menuStarted);
check(menuShot.target === "framelux_menu" && menuShot.app === "Framelux" && menuShot.window === "Menu" &&
      menuShot.screen_rect === undefined && menuShot.width > 100 && menuShot.height > 100 && menuShot.preview,
      "framelux_menu: the menu alone", menuShot);
const colours = Number(execFileSync("identify", ["-format", "%k", menuShot.path], { encoding: "utf8" }));
check(colours > 8, "framelux_menu: the menu's text is in the picture", colours);
const menuWindows = () => x("search", "--onlyvisible", "--pid", String(config.appPid)).split("\n").filter(Boolean)
  .map((id) => Object.fromEntries(x("getwindowgeometry", "--shell", id).split("\n").map((line) => line.split("="))))
  .filter((g) => +g.WIDTH === menuShot.width && +g.HEIGHT === menuShot.height);
let menuOpen = true;
for (let waited = 0; waited < 5000 && menuOpen; waited += 100) {
  menuOpen = menuWindows().length > 0;
  if (menuOpen) await sleep(100);
}
check(!menuOpen, "framelux_menu: the menu is closed after the shot");
const menuShadowed = json(await shoot({ target: "framelux_menu", window_shadow: true, return_image: false }));
check(menuShadowed.width === menuShot.width + 96 && menuShadowed.height === menuShot.height + 96,
      "framelux_menu: with its shadow", menuShadowed);

// A window resized first.
const resized = json(await shoot({ app: "xterm", window_title: config.xtermTitle, window_size: "600x300",
                                   window_shadow: false, return_image: false }));
const nowFramed = helpers.framedSize(xtermID);
check(resized.width === nowFramed.width && resized.height === nowFramed.height &&
      Math.abs(nowFramed.width - 600) < 20 && Math.abs(nowFramed.height - 300) < 20,
      resized.editable_project === true && existsSync(projectOf(resized)),
      "window_size: resized before the shot, its project kept", { resized, nowFramed });
// Past the screens: refused by name with the bound, and the window is left as it is.
const bound = `${Math.trunc(screen.frame.width)}\u00D7${Math.trunc(screen.frame.height)}`;
// The app's memory now and at its highest, in MB, for the figures below.
const memory = () => {
  const status = readFileSync(`/proc/${config.appPid}/status`, "utf8");
  const kb = (key) => Number(new RegExp(`${key}:\\s+(\\d+) kB`).exec(status)[1]);
  return `RSS ${Math.round(kb("VmRSS") / 1024)} MB, peak ${Math.round(kb("VmHWM") / 1024)} MB`;
};
for (const size of ["30000x30000", `${screen.frame.width + 1}x300`, "600x60000px"]) {
  const asked = Date.now(), before = memory();
  const tooLarge = await shoot({ app: "xterm", window_title: config.xtermTitle, window_size: size, return_image: false });
  console.log(`window_size ${size}: answered in ${Date.now() - asked} ms; app ${before} before, ${memory()} after`);
  const still = helpers.framedSize(xtermID);
  check(tooLarge.isError === true && tooLarge.content[0].text === `The size \u201C${size}\u201D is larger than the screens: ` +
        `a window can be at most ${bound} points here.` && still.width === nowFramed.width && still.height === nowFramed.height,
        `window_size: ${size} is refused`, { content: tooLarge.content, still });
}

// Copies.
const folder = json(await shoot({ save_to: config.scratch + "/copies", return_image: false }));
check(folder.saved_copy === config.scratch + "/copies/" + folder.capture_id && existsSync(folder.saved_copy),
      "save_to: a new folder", folder.saved_copy);
const jpg = json(await shoot({ save_to: config.scratch + "/copies/shot.jpg", return_image: false }));
check(execFileSync("identify", ["-format", "%m", jpg.saved_copy], { encoding: "utf8" }) === "JPEG", "save_to: .jpg is JPEG");
const tiff = await shoot({ save_to: config.scratch + "/copies/shot.tiff", return_image: false });
check(tiff.isError && tiff.content[0].text === "Can't save a copy as \u201Cshot.tiff\u201D: this capture is saved as " +
      ".png, .jpg, .heic or .webp. Pass a folder or a name ending in that." && !existsSync(config.scratch + "/copies/shot.tiff"),
      "save_to: a name that does not say what is written is refused", tiff.content);
const taken = json(await shoot({ save_to: config.scratch + "/copies/shot.jpg", return_image: false }));
check(taken.saved_copy === config.scratch + "/copies/shot (2).jpg", "save_to: a taken name gets (2)", taken.saved_copy);

// The clipboard, as another program reads it.
const copied = json(await shoot({ rect: { x: 10, y: 10, width: 120, height: 80 }, copy_to_clipboard: true, return_image: false }));
const fromClipboard = execFileSync("sh", ["-c", `xclip -selection clipboard -t image/png -o > '${config.scratch}/clip.png'`]);
check(identify(config.scratch + "/clip.png") === "120 80", "copy_to_clipboard: xclip reads the PNG", copied);

// A countdown reports progress once a second.
const ticks = [];
const started = Date.now();
const timed = json(await shoot({ delay_seconds: 2, return_image: false },
                               { onprogress: (p) => ticks.push(p), timeout: 30000 }));
check(Date.now() - started >= 1900 && timed.target === "screen", "delay: waited", Date.now() - started);
check(ticks.length >= 2 && ticks[0].total === 2, "delay: progress each second", ticks);

// Desktop icons hidden for this capture only: the cover is up during the
// countdown and gone once the call returns.
const coverTitle = "Desktop cover";
check(helpers.windowsTitled(config.appPid, coverTitle).length === 0, "hide_desktop_icons: no cover before");
let coveredDuring = false;
json(await shoot({ delay_seconds: 1, hide_desktop_icons: true, return_image: false },
                 { onprogress: () => { coveredDuring ||= helpers.windowsTitled(config.appPid, coverTitle).length > 0; },
                   timeout: 30000 }));
check(coveredDuring, "hide_desktop_icons: the cover is up during the capture");
check(await helpers.waitForTitled(config.appPid, coverTitle, 5000, false), "hide_desktop_icons: the cover is gone after");

// The thumbnail panel, only when asked for.
check(helpers.windowsTitled(config.appPid, "Quick Access").length === 0, "no thumbnail panel unless asked for");
json(await shoot({ rect: { x: 10, y: 10, width: 120, height: 80 }, show_thumbnail: true, return_image: false }));
check(await helpers.waitForTitled(config.appPid, "Quick Access", 5000), "show_thumbnail: the thumbnail panel is shown");

// A window far larger than the screens, made so by its own program: its
// capture is refused before its pixels are taken, and the app keeps serving.
x("windowsize", xtermID, "29998", "29975");
let hugeNow = false;
for (let waited = 0; waited < 5000 && !hugeNow; waited += 100) {
  hugeNow = helpers.framedSize(xtermID).width >= 29998;
  if (!hugeNow) await sleep(100);
}
check(hugeNow, "a huge window: made so with xdotool", helpers.framedSize(xtermID));
const hugeAsked = Date.now(), hugeBefore = memory();
const hugeShot = await shoot({ app: "xterm", window_title: config.xtermTitle, return_image: false }, { timeout: 30000 });
console.log(`a huge window's capture: answered in ${Date.now() - hugeAsked} ms; app ${hugeBefore} before, ${memory()} after`);
check(hugeShot.isError === true &&
      /^That window is too large \(\d{5} \u00D7 \d{5}; at most 268\.4 megapixels\)\./.test(hugeShot.content[0].text),
      "a huge window: its capture is refused with the bound", hugeShot.content);
check(json(await client.callTool({ name: "get_status", arguments: {} })).displays.length > 0,
      "a huge window: the app still answers");

await client.close();
