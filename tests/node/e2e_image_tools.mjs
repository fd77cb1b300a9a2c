// beautify_image and the shared save pipeline end to end: the official MCP
// client SDK drives framelux-mcp against the real application on the X
// display. Files are read back with ImageMagick, xclip and python. Reads its
// settings from the JSON file named on the command line; prints one
// "ok: ..." line per check and exits 1 at the first failure.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync, writeFileSync, mkdirSync } from "node:fs";
import * as helpers from "./prompt_helpers.mjs";
import { check, errorText, fail, json } from "./check_helpers.mjs";
import { combinePhase, exportPhase } from "./image_export_phases.mjs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));
const { sleep } = helpers;
const run = (program, args, options = {}) => execFileSync(program, args, { encoding: "utf8", ...options });

const answer = (button) => helpers.answerCategoryPromptOrFail(config.appPid, button, config.scratchShot);

// A call that must finish without anyone answering a prompt.
async function unprompted(promise, what) {
  let timer;
  const timeout = new Promise((resolve) => { timer = setTimeout(() => resolve("timeout"), 30000); });
  const result = await Promise.race([promise, timeout]);
  clearTimeout(timer);
  if (result === "timeout") fail(what + ": no answer within 30 s (a prompt?)");
  return result;
}

const size = (file) => run("identify", ["-format", "%w %h %m", file + "[0]"]).trim().split(" ");
// The colour of one pixel as #RRGGBB(AA).
const pixel = (file, x, y) =>
  /#([0-9A-Fa-f]{6,8})/.exec(run("convert", [file + "[0]", "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-"]))[1].toUpperCase();
const captures = () => readdirSync(config.history).filter((n) => !n.startsWith(".")).sort();
const usage = (key) => {
  try {
    return JSON.parse(readFileSync(config.settingsFile, "utf8")).usageCounts?.[key] ?? 0;
  } catch {
    return 0;
  }
};
async function waitFor(test, ms = 10000) {
  for (let waited = 0; waited < ms; waited += 100) {
    if (test()) return true;
    await sleep(100);
  }
  return test();
}

const client = new Client({ name: "e2e-image-tools", version: "1.0.0" });
try {
  await client.connect(new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" }));
} catch (error) {
  fail("connect: " + error);
}
const call = (name, args) => client.callTool({ name, arguments: args });
const beautify = (args) => call("beautify_image", args);

const status = call("get_status", {});
await answer("allowOnce");
json(await status);

const listed = (await client.listTools()).tools.map((t) => t.name);
check(listed.indexOf("redact_sensitive_data") === listed.indexOf("set_desktop_icons") + 1 &&
      listed.indexOf("remove_background") === listed.indexOf("set_desktop_icons") + 2 &&
      listed.indexOf("beautify_image") === listed.indexOf("set_desktop_icons") + 3 &&
      !listed.includes("annotate_image"), "tools/list: the image tools after the capture group", listed);

// ---- From a History capture: the active preset itself, not the earlier "Soft".
const first = beautify({ capture_id: "Shot.png" });
await answer("allowOnce");
const made = json(await first);
check(made.capture_id !== "Shot.png" && made.width === 560 && made.height === 460 && made.editable_project === true,
      "beautify: no arguments apply the active preset (padding 80)", made);
check(size(made.path)[2] === "PNG", "beautify: a PNG capture");
// Named and recorded after the app and window of its source.
let details = {};
for (let i = 0; i < 100 && !details.app; ++i, await sleep(100))
  details = json(await call("get_capture", { capture_id: made.capture_id }));
check(made.capture_id.startsWith("Framelux Terminal notes ") && details.app === "Terminal" && details.window === "notes",
      "beautify: the new capture carries the source's app and window", details);
// The session made it: no prompt for the next edit.
const again = json(await unprompted(beautify({ capture_id: made.capture_id, window_shadow: false }), "own capture"));
check(again.width === 560 && again.height === 460, "beautify: window_shadow alone changes no padding", again);
const own = made.capture_id;

const padded = json(await beautify({ capture_id: own, padding: 5, return_image: false }));
// The capture's project goes on: its picture with 5 px instead of 80.
check(padded.width === 410 && padded.height === 310 && !padded.preview, "beautify: padding alone", padded);
const styled = json(await beautify({ path: config.scratch + "/outside.png", style: "ocean" }));
const corner = pixel(styled.path, 1, 1);
check(styled.width === 300 + 128 && (corner.length === 6 || corner.endsWith("FF")),
      "beautify: style alone applies with 64 px", styled);

// ---- Errors: exact messages, nothing written.
const before = captures();
for (const [args, message] of [
  [{ preset: "Nope" }, "No preset “Nope”. Presets: Soft, soft."],
  [{ background: "glass-ocean" }, "Unknown background “glass-ocean”. list_styles → backgrounds has them all."],
  [{ background: "desktop" }, "“desktop” only works on window captures taken with editable projects on."],
]) check(errorText(await beautify({ capture_id: own, ...args })) === message, "beautify: " + message);
const bad = config.scratch + "/bad";
mkdirSync(bad, { recursive: true });
const png = readFileSync(config.scratch + "/outside.png");
writeFileSync(bad + "/truncated.png", png.subarray(0, 60));
writeFileSync(bad + "/empty.png", "");
writeFileSync(bad + "/text.png", "no picture here\n");
run("python3", ["-c", `import struct,zlib,sys
ihdr=struct.pack('>IIBBBBB',100000,100000,8,6,0,0,0)
chunk=lambda t,d: struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))
open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',ihdr)+chunk(b'IDAT',zlib.compress(b'\\0'*4096))+chunk(b'IEND',b''))`,
                    bad + "/bomb.png"]);
run("mkfifo", [bad + "/fifo.png"]);
for (const name of ["truncated.png", "empty.png", "text.png", "bomb.png", "fifo.png", ""]) {
  const refused = await unprompted(beautify({ path: bad + "/" + name, padding: 10 }), "bad input " + name);
  check(refused.isError && /^(Could not read|File not found)/.test(errorText(refused)), "bad input refused: " + (name || "a folder"),
        errorText(refused));
}
check(JSON.stringify(captures()) === JSON.stringify(before), "errors write nothing");

// ---- save: replace, outside files, formats.
const replaced = json(await beautify({ capture_id: own, padding: 0, save: " replace " }));
check(replaced.capture_id === own && replaced.path === config.history + "/" + own, "save: replace keeps the capture", replaced);
const outsideBytes = readFileSync(config.scratch + "/outside.png");
const fromOutside = json(await beautify({ path: config.scratch + "/outside.png", padding: 10, save: "replace" }));
check(fromOutside.capture_id && Buffer.compare(outsideBytes, readFileSync(config.scratch + "/outside.png")) === 0,
      "save: a file outside History stays untouched", fromOutside);
const jpg = json(await beautify({ path: config.scratch + "/outside.png", padding: 10, format: "jpg" }));
const margin = pixel(jpg.path, 1, 1);
const whiteish = [0, 2, 4].every((i) => parseInt(margin.slice(i, i + 2), 16) >= 0xF0);
check(size(jpg.path)[2] === "JPEG" && whiteish, "save: format jpg over transparency is a JPEG on white", { jpg, margin });

// ---- The clipboard as input.
execFileSync("xclip", ["-selection", "clipboard", "-t", "image/png", "-i", config.scratch + "/clip.png"], { stdio: "ignore" });
await waitFor(() => { try { return run("xclip", ["-selection", "clipboard", "-t", "TARGETS", "-o"]).includes("image/png"); } catch { return false; } });
const fromClip = json(await beautify({ from_clipboard: true, padding: 10, return_image: "no" }));
check(fromClip.width === 140 && fromClip.height === 110, "clipboard: a new capture of its image", fromClip);

// ---- Output options.
const saveFolder = config.scratch + "/copies";
const copied = json(await beautify({ capture_id: own, padding: 6, copy_to_clipboard: true, save_to: saveFolder }));
check(copied.copied_to_clipboard === true && existsSync(copied.saved_copy), "output: copied and saved", copied);
writeFileSync(config.scratch + "/pasted.png", execFileSync("xclip", ["-o", "-selection", "clipboard", "-t", "image/png"]));
let same = true;
try {
  execFileSync("compare", ["-metric", "AE", copied.path, config.scratch + "/pasted.png", "null:"], { stdio: "pipe" });
} catch {
  same = false;
}
check(same, "output: the clipboard's pixels are the file's");
json(await beautify({ capture_id: own, padding: 6, show_thumbnail: true }));
const failing = await beautify({ capture_id: own, padding: 7, save_to: config.dataFolder + "/copy.png" });
check(failing.isError && / The edit was saved as “[^”]+”\.$/.test(errorText(failing)), "output: a failed save_to names the capture",
      errorText(failing));

// ---- open_in_editor: with a project, then without.
const editorTitle = "Framelux · Annotate";
// A title as xdotool's pattern of itself.
const literal = (title) => title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const withProject = json(await beautify({ capture_id: own, padding: 8, open_in_editor: true }));
const projectTitle = literal("Annotate · " + withProject.capture_id);
check(withProject.opened_in_editor === true && await helpers.waitForTitled(config.appPid, projectTitle, 10000) &&
      helpers.windowsTitled(config.appPid, projectTitle).length === 1, "editor: the project opens in one editor", withProject);
const opens = usage("editor.open");
check(!json(await call("update_settings", { settings: { editable_projects: false } })).error, "settings: projects off");
const withoutProject = json(await beautify({ capture_id: own, padding: 9, open_in_editor: true }));
check(withoutProject.opened_in_editor === true && withoutProject.editable_project === false &&
      await helpers.waitForTitled(config.appPid, editorTitle, 10000) && helpers.windowsTitled(config.appPid, editorTitle).length === 1,
      "editor: the flattened picture opens in one editor", withoutProject);
check(await waitFor(() => usage("editor.open") === opens + 1), "editor: editor.open counted once without a project");

// ---- Projects off: a replacement leaves no stale project.
const stale = json(await beautify({ capture_id: withProject.capture_id, padding: 3, save: "replace" }));
check(stale.editable_project === false && !readdirSync(config.projects).includes(withProject.capture_id + ".framelux"),
      "save: replace with projects off removes the old project", stale);

// ---- combine_images and export_captures.
await combinePhase(client, config, answer);
await exportPhase(client, config);

await client.close();
console.log("done");
