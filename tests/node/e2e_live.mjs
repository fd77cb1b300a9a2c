// One MCP session through framelux-mcp with the official client SDK, named
// by the config's "name", that makes calls when the test asks: prints
// "connected" once the session is up; for each file "<calls>-N" that
// appears (N from 1) it calls get_status and prints "call N ok" or
// "call N refused: <text>"; it closes once the file named "release" exists.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { existsSync, readFileSync } from "node:fs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const client = new Client({ name: config.name ?? "live-check", version: "1.0.0" });
await client.connect(new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" }));
console.log("connected");
let next = 1;
for (let waited = 0; !existsSync(config.release); waited += 50) {
  if (waited > 90000) {
    console.log("never released");
    process.exit(1);
  }
  if (existsSync(`${config.calls}-${next}`)) {
    const result = await client.callTool({ name: "get_status", arguments: {} });
    const text = (result.content ?? []).map((c) => c.text ?? "").join(" ");
    console.log(result.isError ? `call ${next} refused: ${text}` : `call ${next} ok`);
    ++next;
    continue;
  }
  await sleep(50);
}
await client.close();
console.log("closed");
