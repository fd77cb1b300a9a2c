// search_history, get_capture and manage_capture end to end: the official
// MCP client SDK drives framelux-mcp against the real application on the X
// display. Reads its settings from the JSON file named on the command line;
// prints one "ok: ..." line per check and exits 1 at the first failure.
//
// Phases (the app reads its agent settings at launch):
//   main       history and manage "ask", redaction off: prompts, search,
//              every kind of file, keep, rename, delete, and a prune.
//   redaction  redaction on and manage "off": no raw e-mail address in an
//              excerpt; keep needs no permission, rename is refused.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import * as helpers from "./prompt_helpers.mjs";
import { check, errorText, fail, json } from "./check_helpers.mjs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));
const { sleep } = helpers;
const inHistory = (name) => config.history + "/" + name;

async function answer(button, shot) {
  try {
    await helpers.answerCategoryPrompt(config.appPid, button, shot ?? config.scratchShot);
  } catch (error) {
    fail(String(error.message ?? error));
  }
}
async function noPrompt(what) {
  check((await helpers.waitForPanel(config.appPid, 1200)) === null, what + ": no prompt");
}
const call = (name, args) => client.callTool({ name, arguments: args });

function python(script, ...args) {
  return execFileSync("python3", ["-c", script, ...args], { encoding: "utf8" }).trim();
}
// Outside edits of the settings file take effect in the running app.
function setSetting(key, value) {
  python("import json,sys\np=sys.argv[1]\nd=json.load(open(p))\nv=json.loads(sys.argv[3])\n" +
         "d[sys.argv[2]]=v\n" +
         "json.dump(d,open(p+'.tmp','w'))\nimport os\nos.replace(p+'.tmp',p)",
         config.settingsFile, key, JSON.stringify(value));
}
function indexRecord(name) {
  const out = python("import json,sys\nr=[x for x in json.load(open(sys.argv[1]))['records'] if x['name']==sys.argv[2]]\n" +
                     "print(json.dumps(r[0] if r else None))", config.indexFile, name);
  return JSON.parse(out);
}
async function eventually(probe, ms = 10000) {
  let value;
  for (let waited = 0; waited <= ms; waited += 200) {
    value = probe();
    if (value) return value;
    await sleep(200);
  }
  return value;
}

const transport = new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" });
const client = new Client({ name: "e2e-library", version: "1.0.0" });
try {
  await client.connect(transport);
} catch (error) {
  fail("connect: " + error);
}

// The client's own first-use prompt: an allowed client is remembered, so
// only the first launch asks.
const status = call("get_status", {});
if (config.phase === "main") await answer("allowOnce");
check(json(await status).agent_access.policies.history === config.historyPolicy, "history policy");

// A capture showing an e-mail address, an IP address and a secret key: a
// query is matched against the text as the agent receives it, so with
// redaction on a hidden value never matches, whole or by its start, and the
// rest of the text still does. [kind, query, total with redaction off, on]
const hiddenValues = [
  ["key", "sk_live_9fA3kQ7zLmX2pR8tV4wY6bN1", 1, 0],
  ["key prefix", "sk_live_9fA3k", 1, 0],
  ["key prefix", "sk_live_9fA3j", 0, 0],
  ["e-mail", "maria.velasco@example.org", 1, 0],
  ["e-mail prefix", "maria.v", 1, 0],
  ["e-mail prefix", "maria.w", 0, 0],
  ["IP address", "192.168.47.213", 1, 0],
  ["IP address", "192.168.47.214", 0, 0],
  ["plain text", "deploy checklist", 1, 1],
  ["the mask", "[key hidden]", 0, 1],
];
async function searchHiddenValues() {
  for (const [kind, query, off, on] of hiddenValues) {
    const total = config.phase === "redaction" ? on : off;
    const found = json(await call("search_history", { query }));
    check(found.total === total && found.results.length === total &&
          (config.phase !== "redaction" || !JSON.stringify(found).includes("9fA3k")),
          `${config.phase}: ${kind} \u201C${query}\u201D finds ${total}`, found);
  }
}

if (config.phase === "redaction") {
  await searchHiddenValues();
  const found = json(await call("search_history", { query: "receipt" }));
  const snippet = found.results[0]?.snippet;
  check(found.total === 1 && (snippet === undefined || (!snippet.includes("ann@example.com") && snippet.includes("hidden]"))),
        "redaction on: no raw e-mail address in the excerpt", found);
  const opened = json(await call("get_capture", { capture_id: "lib receipt.png", include_image: false }));
  check(opened.text === undefined || !opened.text.includes("ann@example.com"), "redaction on: no raw e-mail in the text",
        opened.text);
  const kept = call("manage_capture", { capture_id: "lib receipt.png", action: "unkeep" });
  await noPrompt("unkeep with manage off");
  check(json(await kept).keep === false, "manage off: unkeep needs no permission");
  const off = errorText(await call("manage_capture", { capture_id: "lib receipt.png", action: "rename", new_name: "x" }));
  check(off.endsWith("is turned off for AI agents in Framelux \u25B8 AI Agents."), "manage off: rename refused", off);
  await client.close();
  process.exit(0);
}

// Someone else's capture asks for history access, by id and by a path into History.
const opened = call("get_capture", { capture_id: "lib receipt.png" });
await answer("allowOnce");
const receipt = await opened;
const details = json(receipt);
// The index's text exactly as it is (no recognition: the pixels say something else).
check(details.text === "receipt from ann@example.com, thank you", "indexed text used as is", details.text);
check(details.app === "Mail" && details.window === "Inbox" && details.width === 1000 && details.kind === "image",
      "get_capture: summary facts", details);
check(receipt.content.some((c) => c.type === "image"), "get_capture: preview image");

const byPath = call("get_capture", { path: inHistory("lib receipt.png") });
await answer("deny");
check(errorText(await byPath) === "The user declined: open \u201C" + inHistory("lib receipt.png") +
      "\u201D from your capture history.", "a path into History asks too", errorText(await byPath));

// Search: the first one queues the unread captures.
const searching = call("search_history", { query: "receipt" });
await answer("allowAlways");
const found = json(await searching);
check(found.total === 1 && found.results[0].capture_id === "lib receipt.png", "search: the receipt", found);
// The app starts indexing at launch, so the forty pages may be read by now;
// while any is pending the answer says how many.
check(found.still_reading === undefined ||
      /^\d+ captures are still being indexed\. Results may be incomplete\.$/.test(found.still_reading),
      "search: still_reading while scans are pending", found.still_reading);
check(found.results[0].snippet?.includes("receipt from"), "search: the excerpt", found.results[0]);
await searchHiddenValues();

const first = json(await call("search_history", { limit: 20 }));
check(first.total === config.total && first.results.length === 20 && first.next_offset === 20, "paging: first page", first.total);
const last = json(await call("search_history", { limit: 20, offset: 40 }));
check(last.results.length === config.total - 40 && last.next_offset === undefined && last.offset === 40,
      "paging: last page", last);
const ids = new Set([...first.results, ...json(await call("search_history", { limit: 20, offset: 20 })).results,
                     ...last.results].map((r) => r.capture_id));
check(ids.size === config.total, "paging: every capture once", ids.size);

// Text read now for a record without text; documents and media by path.
const unread = json(await call("get_capture", { capture_id: "lib unread.png", include_image: false }));
check(unread.text?.includes("HELLO FRAMELUX READER"), "empty record text is recognised", unread.text);
const pdfResult = await call("get_capture", { path: config.pdf });
const pdf = json(pdfResult);
check(pdf.kind === "image" && pdfResult.content.some((c) => c.type === "image"), "PDF: kind image with a preview", pdf);
check(pdf.text?.includes("QUARTERLY SUMMARY") && !pdf.text.includes("SECOND PAGE"),
      "PDF: text of page 1", pdf.text);
const docxResult = await call("get_capture", { path: config.docx });
const docx = json(docxResult);
check(docx.text === undefined && docx.preview === undefined && !docxResult.content.some((c) => c.type === "image"),
      "docx: no text, no preview", docx);
const movieResult = await call("get_capture", { capture_id: "lib clip.mp4" });
const movie = json(movieResult);
check(movie.kind === "video" && movie.duration_seconds === 2 && movie.fps === 25 && movie.codec === "avc1" &&
      movie.audio_tracks === 0 && movie.width === 320, "movie: media facts", movie);
check(movieResult.content.some((c) => c.type === "image") && movie.preview?.width === 320, "movie: a frame", movie.preview);
const gif = json(await call("get_capture", { capture_id: "lib anim.gif", include_image: false }));
check(gif.kind === "gif" && gif.frames === 12 && gif.duration_seconds === 1.2, "GIF: frames and duration", gif);
const edited = json(await call("get_capture", { capture_id: "lib edited.png", include_annotations: true, include_text: false }));
check(edited.annotations?.map((a) => a.type).join() === "arrow,counter,text" && edited.annotations[1].number === 3 &&
      edited.annotations[0].number === undefined && edited.annotations[2].text === "Look here",
      "annotations: arrow, counter and text", edited.annotations);
check(edited.canvas?.base_image?.x === 20 && edited.canvas.background === "ocean", "annotations: the canvas", edited.canvas);
check(edited.text === undefined, "include_text false: no text");

// Keep and unkeep never ask for the manage permission.
const kept = call("manage_capture", { capture_id: "lib receipt.png", action: "keep" });
await noPrompt("keep");
check(json(await kept).keep === true, "keep");
check(json(await call("manage_capture", { capture_id: "lib unread.png", action: "unkeep" })).keep === false, "unkeep");

// Don't Allow leaves every file, record and name as it was.
const clipFiles = ["lib clip.mp4"].map(inHistory).concat([
  config.projects + "/lib clip.mp4.framelux", config.timelines + "/lib clip.mp4.json",
  config.timelines + "/lib clip.mp4.clean.mov", config.timelines + "/lib clip.mp4.camera.mov"]);
const refused = call("manage_capture", { capture_id: "lib clip.mp4", action: "rename", new_name: "lib talk" });
await answer("deny", config.manageShot);
check(errorText(await refused) === "The user declined: rename \u201Clib clip.mp4\u201D to \u201Clib talk\u201D.",
      "Don't Allow: rename refused");
check(clipFiles.every((f) => existsSync(f)) && !existsSync(inHistory("lib talk.mp4")), "Don't Allow: files untouched");

const renaming = call("manage_capture", { capture_id: "lib clip.mp4", action: "rename", new_name: "lib talk" });
await answer("allowOnce");
const renamed = json(await renaming);
check(renamed.capture_id === "lib talk.mp4" && renamed.renamed_from === "lib clip.mp4" &&
      renamed.path === inHistory("lib talk.mp4"), "rename", renamed);
check(clipFiles.every((f) => !existsSync(f)) &&
      clipFiles.map((f) => f.replace("lib clip.mp4", "lib talk.mp4")).every((f) => existsSync(f)),
      "rename: project, sidecar and both companions follow");
check(json(await call("search_history", { query: "talk" })).results[0]?.capture_id === "lib talk.mp4",
      "rename: the new name is searchable");
// The session owns the renamed capture: only the manage prompt asks.
const again = call("manage_capture", { capture_id: "lib talk.mp4", action: "rename", new_name: "lib talk" });
await answer("allowOnce");
check(json(await again).capture_id === "lib talk (2).mp4", "renaming to its own name gives (2)");

const keepDelete = call("manage_capture", { capture_id: "lib anim.gif", action: "delete" });
await answer("deny");
check(errorText(await keepDelete) === "The user declined: delete \u201Clib anim.gif\u201D from your history.",
      "Don't Allow: delete refused");
check(existsSync(inHistory("lib anim.gif")), "Don't Allow: the GIF stays");
const deleting = call("manage_capture", { capture_id: "lib anim.gif", action: "delete" });
await answer("allowOnce");
check(json(await deleting).deleted === "lib anim.gif", "delete");
check(!existsSync(inHistory("lib anim.gif")) && existsSync(config.trash + "/files/lib anim.gif") &&
      existsSync(config.trash + "/info/lib anim.gif.trashinfo"), "delete: the file is in the Trash with its info");
check(await eventually(() => indexRecord("lib anim.gif") === null && indexRecord("lib talk (2).mp4") !== null),
      "delete: the record is gone from index.json");

// A kept capture survives a prune down to one capture.
check((await eventually(() => indexRecord("lib receipt.png")?.keep === true)) === true, "index.json: receipt kept");
setSetting("historyLimit", 1);
await sleep(1000); // the settings watcher
json(await call("take_screenshot", {}));
check(await eventually(() => !existsSync(inHistory("page 00.png"))), "prune: unkept captures deleted");
check(existsSync(inHistory("lib receipt.png")) && indexRecord("lib receipt.png")?.keep === true,
      "prune: the kept capture survives");

await client.close();
