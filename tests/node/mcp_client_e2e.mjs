// Drives framelux-mcp with the official MCP client SDK, the way an MCP
// client app does: StdioClientTransport with its default minimal
// environment. Reads its settings from the JSON file named on the command
// line; prints one "ok: ..." line per check and exits 1 at the first failure.
//
// Phases:
//   main  initialize, tools/list, the first-use approval prompt (answered
//         with a click on the panel, after a screenshot), the status tools.
//   off   agents switched off: a call is refused with the exact sentence.
//   history  the history category set to "ask": search_history shows the
//         category prompt; Allow Once, no answer (the prompt times out),
//         Always Allow (stored in the settings file), then no prompt at all.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { isDeepStrictEqual } from "node:util";
import * as helpers from "./prompt_helpers.mjs";
import { check, fail, json } from "./check_helpers.mjs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));

const { sleep, x } = helpers;

const findPanel = () => helpers.findPanel(config.appPid);
const waitForPanel = (ms) => helpers.waitForPanel(config.appPid, ms);

async function answerPrompt() {
  for (let i = 0; i < 100; i++) {
    const panel = findPanel();
    if (panel) {
      await sleep(300); // let it paint before the screenshot
      execFileSync("import", ["-window", "root", config.screenshot]);
      // "Allow" is the right-most button of the bottom row.
      const bx = panel.x + panel.w - 16 - (config.allowButtonWidth ?? 40);
      const by = panel.y + panel.h - 16 - 12;
      x("mousemove", "--sync", String(bx), String(by));
      x("click", "1");
      return panel;
    }
    await sleep(100);
  }
  fail("no approval panel appeared");
}

// Waits for the category prompt and clicks "Allow Once" or "Always Allow".
async function answerCategoryPrompt(button, screenshot) {
  try {
    await helpers.answerCategoryPrompt(config.appPid, button, screenshot ?? config.scratchShot);
  } catch (error) {
    fail(String(error.message ?? error));
  }
}

function policyInSettings() {
  const script = "import json,sys\nprint(json.load(open(sys.argv[1])).get('agentPolicies',{}).get('history',''))";
  return execFileSync("python3", ["-c", script, config.settingsFile], { encoding: "utf8" }).trim();
}

async function historyPhase() {
  // The first call of a new client asks about the client itself.
  const t0 = Date.now();
  const pending = client.callTool({ name: "get_status", arguments: {} });
  await answerCategoryPrompt("allowOnce");
  console.log("client prompt answered after " + (Date.now() - t0) + " ms");
  check(json(await pending).agent_access.policies.history === "ask", "history policy is ask");

  const once = client.callTool({ name: "search_history", arguments: { query: "receipt" } });
  await answerCategoryPrompt("allowOnce", config.screenshot);
  const found = json(await once);
  check(found.total === 1 && found.offset === 0 && found.next_offset === undefined, "search: one match", found);
  const hit = found.results[0];
  check(hit.capture_id === config.captures[0] && hit.kind === "image" && hit.path.endsWith("/" + hit.capture_id) &&
        hit.editable_project === false && typeof hit.date === "string", "search: the capture's summary", hit);

  const started = Date.now();
  const unanswered = await client.callTool({ name: "search_history", arguments: {} });
  check(unanswered.isError === true && unanswered.content[0].text === "The user declined: search your capture history.",
        "unanswered prompt: refused", unanswered);
  check(Date.now() - started >= config.promptTimeoutMs - 500, "unanswered prompt: refused after the timeout",
        Date.now() - started);
  check(policyInSettings() === "ask", "still ask after a timeout");

  const always = client.callTool({ name: "search_history", arguments: { limit: 1 } });
  await answerCategoryPrompt("allowAlways");
  const page = json(await always);
  check(page.total === 2 && page.results.length === 1 && page.next_offset === 1 &&
        page.results[0].capture_id === config.captures[1], "search: newest first, paged", page);
  let stored = "";
  for (let i = 0; i < 50 && stored !== "allow"; i++, await sleep(100)) stored = policyInSettings();
  check(stored === "allow", "Always Allow stores allow", stored);

  const free = client.callTool({ name: "search_history", arguments: { offset: 1 } });
  const panel = await waitForPanel(1500);
  check(panel === null, "no prompt once always allowed", panel);
  const rest = json(await free);
  check(rest.total === 2 && rest.offset === 1 && rest.results.length === 1 &&
        rest.results[0].capture_id === config.captures[0], "search: second page", rest);
}

const transport = new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" });
const client = new Client({ name: "e2e-agent", version: "2.0.0" });
try {
  await client.connect(transport);
} catch (error) {
  fail("connect: " + error);
}

if (config.phase === "history") {
  await historyPhase();
  await client.close();
  process.exit(0);
}

if (config.phase === "off") {
  const result = await client.callTool({ name: "get_status", arguments: {} });
  check(result.isError === true, "switched off: the call is refused", result);
  check(result.content.length === 1 && result.content[0].text === config.switchedOffText,
        "switched off: the refusal sentence", result.content);
  await client.close();
  process.exit(0);
}

check(isDeepStrictEqual(client.getServerVersion(), { name: "framelux", title: "Framelux", version: "1.0.0" }),
      "server version", client.getServerVersion());
check(client.getInstructions() === config.instructions, "instructions", client.getInstructions());

const { tools } = await client.listTools();
check(isDeepStrictEqual(tools, config.tools), "tools/list matches the registry", tools);
check(tools.map((t) => t.name).join(",") === "get_status,list_windows,list_styles,take_screenshot,scrolling_capture,extract_text,arrange_window," +
      "set_desktop_icons,record_screen,start_recording,stop_recording,control_recording,edit_video,video_info,transcribe_recording,annotate_image,redact_sensitive_data,remove_background,beautify_image,combine_images,export_captures,search_history,get_capture,manage_capture,copy_to_clipboard,pin_screenshot,show_in_framelux," +
      "get_settings,update_settings", "tool order");

// The first call of a new client asks the user.
const pending = client.callTool({ name: "get_status", arguments: {} });
const panel = await answerPrompt();
console.log("panel: " + JSON.stringify(panel));
const status = json(await pending);
check(status.app.name === "Framelux" && status.app.version === "1.0.0", "get_status app");
check(status.displays.length >= 1 && status.displays.some((d) => d.main), "get_status displays", status.displays);
check(status.recording.state === "idle" && Object.keys(status.recording).length === 1, "get_status recording");
check(status.agent_access.you_are.startsWith("e2e-agent"), "get_status you_are", status.agent_access);
console.log("you_are: " + status.agent_access.you_are);
check(status.agent_access.policies.capture !== undefined, "get_status policies");

const styles = json(await client.callTool({ name: "list_styles" }));
check(styles.backgrounds.length === 17 && styles.emoji.length === 30, "list_styles vocabularies");

const listed = json(await client.callTool({ name: "list_windows", arguments: { app: "xterm" } }));
const titles = listed.windows.map((w) => w.title);
check(isDeepStrictEqual(titles, config.xtermTitles), "list_windows: xterms front to back", listed);
for (const w of listed.windows) {
  const expected = config.frames[w.title];
  check(isDeepStrictEqual(w.frame, expected), "list_windows frame of " + w.title, { got: w.frame, expected });
  check(w.app === "XTerm" && Number.isInteger(w.window_id) && w.display_id === status.displays[0].display_id,
        "list_windows entry of " + w.title, w);
}
await client.close();
