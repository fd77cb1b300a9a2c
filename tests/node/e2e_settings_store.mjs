// update_settings when the settings file cannot take the change (a folder
// stands in its place): the official MCP client SDK drives framelux-mcp
// against the real application, and the answer must be an error that gives
// the reason, never a success; the value in use stays. Reads its settings
// from the JSON file named on the command line; prints one "ok: ..." line
// per check and exits 1 at the first failure.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { readFileSync } from "node:fs";
import * as helpers from "./prompt_helpers.mjs";
import { check, errorText, fail, json } from "./check_helpers.mjs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));

const client = new Client({ name: "e2e-settings-store", version: "1.0.0" });
try {
  await client.connect(new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" }));
} catch (error) {
  fail("connect: " + error);
}
const call = (name, args) => client.callTool({ name, arguments: args });

// The client's own first-use prompt.
const status = call("get_status", {});
await helpers.answerCategoryPromptOrFail(config.appPid, "allowOnce", config.scratchShot);
json(await status);

const countdown = async () => json(await call("get_settings", {})).settings.recording_countdown.value;
const before = await countdown();
const unstored = await call("update_settings", { settings: { recording_countdown: before === 5 ? 4 : 5 } });
check(errorText(unstored) === "Could not save settings: Is a directory. Nothing was changed.",
      "update_settings: a change that cannot be stored is an error that says why", unstored.content);
check((await countdown()) === before, "update_settings: the value in use stays");

await client.close();
console.log("done");
