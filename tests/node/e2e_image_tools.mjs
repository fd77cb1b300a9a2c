// The image tools end to end: beautify_image and the shared save pipeline,
// annotate_image, redact_sensitive_data and remove_background. The official
// MCP client SDK drives framelux-mcp against the real application on the X
// display. Files are read back with ImageMagick, tesseract, xclip and
// python (plistlib for projects). Reads its settings from the JSON file
// named on the command line; prints one "ok: ..." line per check and exits 1
// at the first failure.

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

// tesseract on one thread: its thread pool crawls on a busy machine.
const tesseract = (file, ...args) =>
  run("tesseract", [file, "-", ...args], { stdio: ["ignore", "pipe", "ignore"], env: { ...process.env, OMP_THREAD_LIMIT: "1" } });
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
check(listed.indexOf("annotate_image") === listed.indexOf("transcribe_recording") + 1 &&
      listed.indexOf("redact_sensitive_data") === listed.indexOf("transcribe_recording") + 2 &&
      listed.indexOf("remove_background") === listed.indexOf("transcribe_recording") + 3 &&
      listed.indexOf("beautify_image") === listed.indexOf("transcribe_recording") + 4,
      "tools/list: the image tools after the video group", listed);

// One phase a run, named by the settings.
const phases = { beautify: beautifyPhase, annotate: annotatePhase, redact: redactPhase, unreadable: unreadablePhase,
                 cutout: cutoutPhase, combine: () => combinePhase(client, config, answer),
                 export: () => exportPhase(client, config) };
if (!phases[config.phase]) fail("no phase " + config.phase);
await phases[config.phase]();

await client.close();
console.log("done");

// ---- What the phases below share.

// A capture's project as python's plistlib reads it: its fields, with the
// baked picture written to pngPath (when given) in place of its bytes.
function project(capture, pngPath) {
  const file = config.projects + "/" + capture + ".framelux";
  return JSON.parse(run("python3", ["-c", `import json,plistlib,sys
d=plistlib.load(open(sys.argv[1],'rb'))
if len(sys.argv)>2: open(sys.argv[2],'wb').write(d['imagePNG'])
d.pop('imagePNG');d.pop('savedAt',None);d.pop('backdropPNG',None);d.pop('customBackgroundPNG',None)
print(json.dumps(d))`, file, ...(pngPath ? [pngPath] : [])]));
}
// The notes of a tool result: its text items after the JSON.
function notesOf(result) {
  return result.content.filter((c) => c.type === "text").slice(1).map((c) => c.text);
}
// The newest activity entry of the tool (the log is written shortly after the call).
async function lastActivity(tool, test = () => true, ms = 10000) {
  let entry;
  await waitFor(() => {
    try {
      entry = JSON.parse(readFileSync(config.dataFolder + "/agent-activity.json", "utf8")).find((e) => e.tool === tool);
      return entry && test(entry);
    } catch {
      return false;
    }
  }, ms);
  return entry;
}
// The number of pixels that differ in a box of two pictures (ImageMagick compare; AE is on stderr).
function differing(a, b, [x, y, w, h]) {
  const box = `[${Math.max(1, Math.round(w))}x${Math.max(1, Math.round(h))}+${Math.round(x)}+${Math.round(y)}]`;
  try {
    execFileSync("compare", ["-metric", "AE", a + box, b + box, "null:"], { stdio: "pipe" });
    return 0;
  } catch (error) {
    return parseFloat(String(error.stderr));
  }
}
// A call on a history capture the session did not make: the user allows it once.
async function allowed(promise) {
  await answer("allowOnce");
  return promise;
}
async function projectsOn() {
  check(!json(await call("update_settings", { settings: { editable_projects: true } })).error, "settings: projects on");
}

// ---- beautify_image and the shared save pipeline: presets, errors, save, the clipboard, output options, the editor.
async function beautifyPhase() {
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
    // A picture too large to take says its size and the bound; the others cannot be read at all.
    const said = name === "bomb.png" ? /^bomb\.png is too large \(100000 × 100000; at most [\d.]+ megapixels\)\.$/
                                     : /^(Could not read|File not found)/;
    check(refused.isError && said.test(errorText(refused)), "bad input refused: " + (name || "a folder"),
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
  const capturesBefore = readdirSync(config.history).length;
  const failing = await beautify({ capture_id: own, padding: 7, save_to: config.dataFolder + "/copy.png" });
  check(failing.isError && errorText(failing).startsWith("Framelux doesn't save copies into its own folder ") &&
        readdirSync(config.history).length === capturesBefore && !existsSync(config.dataFolder + "/copy.png"),
        "output: a save_to into Framelux's folders is refused before anything is made", errorText(failing));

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
}

// ---- annotate_image: the driver, coordinates, text targets, labels and the canvas.
async function annotatePhase() {
  const a = config.annotate;
  await projectsOn();
  const annotate = (args, options) =>
    client.callTool({ name: "annotate_image", arguments: { return_image: false, ...args } }, undefined, options);

  // The operation list is checked after the input; nothing is written.
  const pass = "Pass `operations`, e.g. [{\"type\": \"arrow\", \"target_text\": \"Sign in\"}].";
  const before = captures();
  for (const [label, args, message] of [
    ["a missing input first", { path: config.scratch + "/nowhere.png" }, "File not found: " + config.scratch + "/nowhere.png"],
    ["no operations", { path: a.ui }, pass],
    ["empty operations", { path: a.ui, operations: [] }, pass],
    ["a string operation", { path: a.ui, operations: [{ type: "rect", rect: [0, 0, 9, 9] }, "arrow"] }, pass],
    ["201 operations", { path: a.ui, operations: Array(201).fill({ type: "clear_annotations" }) },
     "Pass at most 200 `operations`."],
  ]) check(errorText(await annotate(args)) === message, "annotate: " + label, errorText(await annotate(args)));
  check(JSON.stringify(captures()) === JSON.stringify(before), "annotate: refused calls write nothing");

  // One call over the UI capture: marks on found text, labels, a skipped type, the background last.
  const result = await annotate({ path: a.ui, operations: [
    { type: " ARROW ", target_text: "Sign in" },
    { type: "rect", target_text: "sign in", occurrence: 2, padding: 0 },
    { type: "highlight", target_text: "sign in", occurrence: "all" },
    { type: "circle", target_text: "Café" },
    { type: "rect", target_text: "Cancel" },
    { type: "badge", target_text: "Cancel" },
    { type: "draw", points: [[10, 10], { x: 20, y: 20 }, [30, 10]] },
    { type: "star" },
    { type: "text", text: "Footer here", target_text: "Footer" },
    { type: "rect", rect: [100, 100, 50, 50], opacity: 0, stroke_width: "8", color: "Brand" },
    { type: "beautify", style: "ocean", padding: 40 },
  ] });
  const made = json(result);
  const baked = config.scratch + "/annotated-base.png";
  const saved = project(made.capture_id, baked);
  const tools = saved.annotations.map((x) => x.tool);
  check(made.annotations_added === 10 && JSON.stringify(tools) ===
        JSON.stringify(["arrow", "rect", "highlight", "highlight", "ellipse", "rect", "step", "freehand", "text", "rect"]),
        "annotate: every type and alias lands once, in order", { made, tools, notes: notesOf(result) });
  const star = notesOf(result).find((n) => n.startsWith("Operation 8: unknown type “star”. Types: "));
  check(star && star.replace(/^.*Types: /, "").replace(/\.$/, "").split(", ").length === 21 && notesOf(result).length === 1,
        "annotate: the unknown type's note lists the 21 types, the rest is saved", notesOf(result));
  const [w, h] = size(made.path);
  check(+w === 2000 && +h === 1160 && saved.padding === 40 && saved.background === "ocean",
        "annotate: beautify puts the picture on its background", { w, h, padding: saved.padding });
  const entry = await lastActivity("annotate_image", (e) => e.outcome === "ok");
  check(entry.summary === "Annotated (10 objects) → " + made.capture_id, "annotate: the summary counts the objects", entry);
  const styledRect = saved.annotations[9];
  check(styledRect.opacity === 0.05 && styledRect.lineWidth === 8 && styledRect.brandGradient === true,
        "annotate: opacity 0 → 0.05, stroke_width \"8\", Brand", styledRect);

  // The box around the second "Sign in" (no padding) encloses what tesseract reads there, ±2 px.
  const words = tesseract(baked, "tsv").split("\n")
    .map((l) => l.split("\t")).filter((c) => c.length === 12 && /^(Sign|in)$/.test(c[11]))
    .map(([, , , , , , x, y, bw, bh, , text]) => ({ text, x: +x, y: +y, w: +bw, h: +bh }));
  const second = words.filter((word) => word.x > 500).slice(0, 2);
  const box = saved.annotations[1];
  const read = second.length === 2 && {
    left: second[0].x, top: Math.min(second[0].y, second[1].y), right: second[1].x + second[1].w,
    bottom: Math.max(second[0].y + second[0].h, second[1].y + second[1].h) };
  const near = (u, v) => Math.abs(u - v) <= 2;
  check(read && near(box.p1[0], read.left) && near(box.p1[1], read.top) && near(box.p2[0], read.right) &&
        near(box.p2[1], read.bottom), "annotate: occurrence 2 boxes the text as tesseract reads it", { box, read, words });
  check(saved.annotations[2].p1[0] < 400 && saved.annotations[3].p1[0] > 500, "annotate: occurrence \"all\" marks both");
  // The ellipse goes round the word "Café" (from x 900), not the "menu" after it.
  const cafe = saved.annotations[4];
  check(cafe.p1[0] > 850 && cafe.p1[0] < 900 && cafe.p2[0] < 1040, "annotate: \"Café\" found", cafe);
  // The badge beside found text shrinks to 0.95 × (box height − 8).
  const cancel = saved.annotations[5], badge = saved.annotations[6];
  const expected = Math.max(14, Math.min(34, 0.95 * (cancel.p2[1] - cancel.p1[1] - 8)));
  check(Math.abs(badge.fontSize - expected) < 0.01 && badge.p1[0] < cancel.p1[0] && badge.number === 1,
        "annotate: the step badge left of “Cancel”, shrunk to its height", { cancel, badge });
  // A label beside a word at the bottom edge stays inside the picture.
  const label = saved.annotations[8];
  check(label.text === "Footer here" && label.p1[1] >= 0 && label.p1[1] + label.fontSize <= 1080,
        "annotate: a label beside a word at the bottom edge stays inside", label);

  // Coordinate spaces, each a call: normalized (exact case only) on 400 × 300, preview on 3136 × 1000.
  for (const [mode, path, from, want] of [
    ["normalized", config.blank, [0.5, 0.5], [200, 150]],
    ["NORMALIZED", config.blank, [0.5, 0.5], [0.5, 0.5]],
    ["preview", a.wide, [100, 100], [200, 200]],
  ]) {
    const arrow = json(await annotate({ path, coordinates: mode, operations: [{ type: "arrow", from, to: [1, 1] }] }));
    const p1 = project(arrow.capture_id).annotations[0].p1;
    check(Math.abs(p1[0] - want[0]) < 0.01 && Math.abs(p1[1] - want[1]) < 0.01, "annotate: coordinates " + mode, p1);
  }
  // A history capture with 64 px of padding: (64, 64) is its picture's corner; its two annotations stay.
  const padded = json(await allowed(annotate({ capture_id: a.padded, operations: [{ type: "step", at: [64, 64] }] })));
  const kept = project(padded.capture_id).annotations;
  check(kept.length === 3 && kept[2].p1[0] === 0 && kept[2].p1[1] === 0, "annotate: (64, 64) on the padded project is (0, 0)", kept);
  // After a background with 64 px, (10, 10) lies outside the picture.
  const after = project(json(await annotate({ path: config.blank, operations: [
    { type: "background", style: "ocean", padding: 64 }, { type: "arrow", from: [10, 10], to: [100, 100] }] })).capture_id);
  check(after.annotations[0].p1[0] === -54 && after.annotations[0].p1[1] === -54, "annotate: coordinates follow the padding",
        after.annotations[0]);

  // The canvas: cleared, turned, grown with transparency; a cut-out with no subject is a note and later operations run.
  const canvas = await annotate({ path: config.blank, operations: [
    { type: "clear_annotations" },
    { type: "arrow", from: [0, 0], to: [5, 5] },
    { type: "rotate", degrees: -90 },
    { type: "expand_canvas", all: 10.5, left: 0, fill: "TRANSPARENT" },
    { type: "remove_background" },
    { type: "step", at: [20, 20] },
  ] });
  const turned = json(canvas);
  const turnedProject = project(turned.capture_id);
  check(size(turned.path).slice(0, 2).join("x") === "311x422" && pixel(turned.path, 0, 0).endsWith("00") &&
        turnedProject.annotations[0].p1.join() === "0,411" && turned.annotations_added === 2,
        "annotate: rotate −90 and expand with left 0 move the arrow, the margin is transparent",
        { size: size(turned.path), arrow: turnedProject.annotations[0] });
  check(notesOf(canvas).length === 1 && notesOf(canvas)[0].startsWith("Operation 5: No clear subject found."),
        "annotate: a cut-out without subject is its note", notesOf(canvas));

  // An SDK abort between operations: the call ends and nothing is saved.
  // A page of words never read before: reading it outlasts the abort's
  // delay, also when this client's timer comes late. (The operations after
  // the reading run without a pause; the abort is seen at the first.)
  const beforeAbort = captures();
  const controller = new AbortController();
  const slow = annotate({ path: a.dense, operations: Array.from({ length: 200 }, (_, i) =>
    ({ type: "rect", target_text: "word" + i })) }, { signal: controller.signal });
  setTimeout(() => controller.abort(), 300);
  let aborted = false;
  try {
    await slow;
  } catch {
    aborted = true;
  }
  // The call ends at its next operation, once the picture's text is read.
  const cancelled = await lastActivity("annotate_image", (e) => e.summary === "Cancelled.", 60000);
  check(aborted && cancelled && cancelled.outcome === "error" && JSON.stringify(captures()) === JSON.stringify(beforeAbort),
        "annotate: an abort between operations saves nothing", cancelled);
}

// ---- redact_sensitive_data: findings, kinds, styles; nothing seeded stays readable.
async function redactPhase() {
  const r = config.redact;
  await projectsOn();
  const redact = (args) => call("redact_sensitive_data", { return_image: false, ...args });
  const [screen] = r.pages;

  // A dry run reports and writes nothing, and shows no picture.
  let before = captures();
  const dryResult = await redact({ path: screen.path, dry_run: true, return_image: true });
  const dry = json(dryResult);
  check(dry.found.length === screen.secrets.length && !dry.path && JSON.stringify(captures()) === JSON.stringify(before) &&
        !dryResult.content.some((c) => c.type === "image"), "redact: dry_run reports every secret, writes nothing", dry);
  check(dry.found.every((f) => typeof f.value === "string" && ["x", "y", "width", "height"].every((k) =>
        Math.round(f.rect[k] * 10) / 10 === f.rect[k])), "redact: values shown, rectangles to one decimal");

  const kinds = json(await redact({ path: screen.path, kinds: ["email, phone"], dry_run: true }));
  check(kinds.found.length === 4 && kinds.summary === "2 emails, 2 phones", "redact: kinds in one string", kinds.summary);

  const outputs = {};
  for (const [label, args, count, summary] of [
    ["card", { kinds: ["card"] }, 1, "card number"],
    ["all and the name", { kinds: ["all"], also_redact: [r.name] }, screen.secrets.length + 2, null],
    ["gaussian", { kinds: ["card"], style: "gaussian" }, 1, "card number"],
    ["Gaussian", { kinds: ["card"], style: "Gaussian" }, 1, "card number"],
  ]) {
    before = captures();
    const done = json(await redact({ path: screen.path, ...args }));
    outputs[label] = done.path;
    const customs = done.redacted.filter((f) => f.kind === "custom");
    check(done.redacted.length === count && captures().length === before.length + 1 &&
          (summary ? done.redacted_summary === summary : customs.length === 2 && done.redacted_summary.endsWith(", 2 customs")),
          "redact: " + label, { summary: done.redacted_summary, kinds: done.redacted.map((f) => f.kind) });
    const baked = config.scratch + "/redacted-base-" + label.replace(/\W/g, "") + ".png";
    const kept = project(done.capture_id, baked);
    check(!kept.annotations.some((x) => x.tool === "blur") && differing(baked, done.path, [0, 0, 1920, 1080]) === 0,
          "redact " + label + ": the project keeps the pixels, no redaction object");
    const unchanged = done.redacted.filter((f) => differing(screen.path, done.path,
      [f.rect.x, f.rect.y, f.rect.width, f.rect.height]) === 0);
    check(unchanged.length === 0, "redact " + label + ": every box differs from the input", unchanged);
  }
  check(differing(outputs.gaussian, outputs.card, [0, 0, 1920, 1080]) > 0 &&
        differing(outputs.Gaussian, outputs.card, [0, 0, 1920, 1080]) === 0,
        "redact: exactly \"gaussian\" blurs, \"Gaussian\" pixelates");

  // Nothing sensitive: the note, nothing saved.
  before = captures();
  const blank = await redact({ path: config.blank });
  check(JSON.stringify(notesOf(blank)) === JSON.stringify(["Nothing sensitive found. The image was not changed."]) &&
        JSON.stringify(captures()) === JSON.stringify(before), "redact: a blank picture", notesOf(blank));

  // Text annotations of the capture's project: found as "annotation" and masked.
  const noted = json(await allowed(redact({ capture_id: r.noted })));
  const texts = project(noted.capture_id).annotations.filter((x) => x.tool === "text").map((x) => x.text);
  check(noted.redacted.length === 1 && noted.redacted[0].kind === "annotation" &&
        JSON.stringify(texts) === JSON.stringify(["write to [email hidden]"]), "redact: a text annotation's address", { noted, texts });
}

// ---- redact_sensitive_data, then reading: neither tesseract nor our own reading (extract_text) finds a
// seeded secret of 4 or more characters in the file or in its project's picture.
async function unreadablePhase() {
  const r = config.redact;
  await projectsOn();
  const squeezed = (text) => text.replace(/\s+/g, "").toLowerCase();
  for (const page of r.pages) {
    const isScreen = page === r.pages[0];
    const done = json(await call("redact_sensitive_data",
                                 { path: page.path, return_image: false, ...(isScreen ? { also_redact: [r.name] } : {}) }));
    const secrets = [...page.secrets, ...(isScreen ? [r.name] : [])].filter((s) => s.length >= 4);
    const baked = config.scratch + "/redacted-page-" + done.capture_id;
    project(done.capture_id, baked);
    const [w, h] = size(done.path);
    check(differing(baked, done.path, [0, 0, +w, +h]) === 0, "unreadable: the project's picture is the file's");
    const read = squeezed(tesseract(done.path) +
                          json(await call("extract_text", { capture_id: done.capture_id })).text);
    const seen = secrets.filter((s) => read.includes(squeezed(s)));
    check(seen.length === 0, "unreadable " + page.path.replace(/^.*\//, "") + ": no seeded secret reads afterwards", seen);
  }
}

// ---- remove_background: transparency, a style, colours and picture backdrops; the refusals.
async function cutoutPhase() {
  const c = config.cutout;
  await projectsOn();
  const cut = (args) => call("remove_background", { return_image: false, ...args });
  const one = c.one.path;
  const alpha = (file, x, y) => pixel(file, x, y).slice(6) || "FF";

  const clear = json(await cut({ path: one }));
  const [ex, ey, ew, eh] = c.one.extent;
  const clearProject = project(clear.capture_id);
  check(size(clear.path).slice(0, 2).join("x") === "400x300" && alpha(clear.path, 1, 1) === "00" &&
        alpha(clear.path, 398, 1) === "00" && alpha(clear.path, Math.round(ex + ew / 2), Math.round(ey + eh / 2)) === "FF" &&
        alpha(clear.path, Math.round(ex + ew / 2), Math.min(299, ey + eh + 12)) === "00" && clearProject.padding === 0 &&
        clear.background === "transparent" && clear.subjects_found === 1,
        "cutout: on transparency, subject opaque, corners clear, no padding or shadow", { clear, padding: clearProject.padding });
  const entry = await lastActivity("remove_background", (e) => e.outcome === "ok");
  check(entry.summary === "Removed the background (1 subject) → " + clear.capture_id, "cutout: the summary", entry);

  for (const [label, args, corner] of [
    ["a style", { background: "ocean" }, null],
    ["red", { background: "red" }, "FF3B30"],
    ["#00ff00", { background: "#00ff00" }, "00FF00"],
    ["a .PDF backdrop", { background: "image", background_path: c.pdf }, "FF0000"],
  ]) {
    const done = json(await cut({ path: one, ...args }));
    const [w, h] = size(done.path);
    check(+w === 528 && +h === 428 && (!corner || pixel(done.path, 1, 1).startsWith(corner)),
          "cutout: " + label + " with 64 px padding", { done, corner: pixel(done.path, 1, 1) });
  }
  const onCapture = json(await allowed(cut({ path: one, background: "image", background_capture_id: c.backdrop })));
  check(pixel(onCapture.path, 1, 1).startsWith("0000FF"), "cutout: a history capture as backdrop", pixel(onCapture.path, 1, 1));

  const cropped = json(await cut({ path: one, background: "red", crop_to_subject: true, padding: 10 }));
  const [cw, ch] = size(cropped.path);
  check(Math.abs(cw - (ew + 20)) <= 6 && Math.abs(ch - (eh + 20)) <= 6, "cutout: crop_to_subject is the extent and the padding",
        { cw, ch, extent: c.one.extent });
  const two = json(await cut({ path: c.two.path }));
  const twoEntry = await lastActivity("remove_background", (e) => e.summary.includes(two.capture_id));
  check(two.subjects_found === 2 && twoEntry.summary === "Removed the background (2 subjects) → " + two.capture_id,
        "cutout: two subjects", twoEntry);

  const before = captures();
  const unknown = (name) => `Unknown background “${name}”. Use transparent, a style id (list_styles), a color, or image.`;
  for (const [args, message] of [
    [{ path: c.none.path }, "No clear subject found. Background removal works best on photos of people, products or objects."],
    [{ path: one, background: "desktop" }, unknown("desktop")],
    [{ path: one, background: "customImage" }, unknown("customImage")],
  ]) check(errorText(await cut(args)) === message, "cutout: " + message);
  check(JSON.stringify(captures()) === JSON.stringify(before), "cutout: refusals leave History unchanged");
}
