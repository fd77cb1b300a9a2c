// The recording tools end to end: the official MCP client SDK drives
// framelux-mcp against the real application on the X display. Reads its
// settings (and the phase to run) from the JSON file named on the command
// line; prints one "ok: ..." line per check and exits 1 at the first
// failure.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import * as helpers from "./prompt_helpers.mjs";
import { check, errorText, fail, json } from "./check_helpers.mjs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));
const { sleep } = helpers;
const run = (program, args) => execFileSync(program, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
const ffprobe = (file) =>
  JSON.parse(run("ffprobe", ["-v", "error", "-show_streams", "-show_format", "-of", "json", file]));
const videoOf = (probe) => probe.streams.find((s) => s.codec_type === "video");
const audioOf = (probe) => probe.streams.filter((s) => s.codec_type === "audio");
const rate = (text) => { const [n, d] = text.split("/").map(Number); return n / d; };
const sorted = (v) => Array.isArray(v) ? v.map(sorted) : v && typeof v === "object"
  ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, sorted(v[k])])) : v;
const same = (a, b) => JSON.stringify(sorted(a)) === JSON.stringify(sorted(b));
const images = (result) => result.content.filter((c) => c.type === "image");
const historyFiles = () => readdirSync(config.history).filter((f) => !f.startsWith("."));
const even = (n) => Math.floor(n / 2) * 2;

async function connect(name) {
  const client = new Client({ name, version: "1.0.0" });
  try {
    await client.connect(new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" }));
  } catch (error) {
    fail("connect: " + error);
  }
  // The client's own first-use prompt.
  const status = client.callTool({ name: "get_status", arguments: {} });
  await helpers.answerCategoryPromptOrFail(config.appPid, "allowOnce", config.scratchShot);
  const answer = json(await status);
  const call = (tool, args = {}, options) => client.callTool({ name: tool, arguments: args }, undefined, options);
  return { client, call, status: answer };
}

// Polls control_recording status until `test` holds; false after `ms`.
async function waitForState(call, test, ms) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(200))
    if (test(json(await call("control_recording", { action: "status" })))) return true;
  return false;
}

// --- tools/list, a clip, the start arguments ---------------------------------
async function basics() {
  const { call, client, status } = await connect("e2e-recording");
  const display = status.displays[0];

  const tools = (await client.listTools()).tools;
  const names = tools.map((t) => t.name);
  const first = names.indexOf("record_screen");
  check(same(names.slice(first - 1, first + 5), ["set_desktop_icons", "record_screen", "start_recording",
                                                  "stop_recording", "control_recording", "edit_video"]),
        "tools/list: the four recording tools in order, after the capture group", names);
  const text = (type, description) => ({ type, description });
  const options = {
    display_id: text("integer", "Display to use (get_status → displays). Default: the display under the mouse."),
    rect: { type: "object", description: "Area in points, relative to the top-left of the display. Required for target \"area\".",
            properties: { x: { type: "number" }, y: { type: "number" }, width: { type: "number" }, height: { type: "number" } },
            required: ["width", "height"] },
    window_id: text("integer", "Window to use (list_windows)."),
    app: text("string", "Pick the frontmost window of this app (name, case-insensitive), e.g. \"Firefox\"."),
    window_title: text("string", "With `app`: the window whose title contains this text."),
    target: { ...text("string", "What to record. Default: \"window\" when app/window_id is given, \"area\" when rect is given, else \"screen\"."),
              enum: ["screen", "area", "window", "select_area", "select_window"] },
    format: { ...text("string", "\"video\" (MP4, default) or \"gif\"."), enum: ["video", "gif"] },
    fps: { ...text("integer", "Frames per second for video (10 to 60). Default: the user's setting."), minimum: 1, maximum: 60 },
    codec: { ...text("string", "Video codec. HEVC files are ~40% smaller."), enum: ["h264", "hevc"] },
    max_resolution: { ...text("string", "Cap on the recorded size."), enum: ["native", "4k", "1080p", "720p"] },
    system_audio: text("boolean", "Record the computer's sound."),
    microphone: text("boolean", "Record the microphone."),
    mono_audio: text("boolean", "Write mono audio."),
    camera: text("boolean", "Show the webcam bubble in the recording."),
    show_cursor: text("boolean", "Show the mouse pointer."),
    studio: text("boolean", "Studio mode, for every target: record without the system pointer so edit_video draws a smooth, resizable one, with zooms that can follow it. A Studio GIF comes out with a smooth pointer, click ripples, zooms and a background. Default: the user's setting."),
    open_editor: text("boolean", "Studio recordings: open the video editor for the user when done. Default false."),
    show_clicks: text("boolean", "Highlight mouse clicks."),
    show_keystrokes: text("boolean", "Show pressed keys on screen (needs Accessibility)."),
    countdown: { ...text("integer", "Seconds of on-screen countdown before recording (0 to 10). Default 3."), minimum: 0, maximum: 10 },
    window_size: text("string", "Window recordings: resize the window first, e.g. \"1280x720\" (points) or \"1920x1080px\"."),
    show_controls: text("boolean", "Show Framelux's floating stop/pause bar (never recorded). Default: the user's setting."),
    gif_fps: { ...text("integer", "GIF frames per second (5 to 30)."), minimum: 1, maximum: 30 },
    gif_max_width: { ...text("integer", "GIF width cap in pixels (200 to 2400)."), minimum: 200, maximum: 2400 },
    gif_quality: { ...text("string", "GIF size/quality trade-off."), enum: ["small", "balanced", "sharp"] },
    copy_to_clipboard: text("boolean", "Copy the finished file to the clipboard. Default false."),
    show_thumbnail: text("boolean", "Show the finished file in the Quick Access thumbnail. Default false."),
  };
  check(Object.keys(options).length === 27, "27 shared options written out");
  const object = (properties, required) => ({ type: "object", properties, additionalProperties: false, ...(required ? { required } : {}) });
  const preview = text("boolean", "Include a frame preview. Default true.");
  const declared = {
    record_screen: { title: "Record a clip",
      description: "Records the screen, an area or a window for a fixed time (1 to 300 s), then returns the saved MP4 or GIF with its id, duration and a frame preview. The user is asked first unless they allowed recording. For open-ended recordings use start_recording + stop_recording.",
      inputSchema: object({ ...options, duration_seconds: { ...text("number", "How long to record (1 to 300). Default 10."), minimum: 1, maximum: 300 }, return_image: preview }) },
    start_recording: { title: "Start recording",
      description: "Starts a screen recording (video or GIF) and returns immediately. Call stop_recording to finish and get the file. Stops by itself after max_duration_seconds (default 600). The user is asked first unless they allowed recording.",
      inputSchema: object({ ...options, max_duration_seconds: { ...text("number", "Safety stop (10 to 3600). Default 600."), minimum: 10, maximum: 3600 } }) },
    stop_recording: { title: "Stop recording",
      description: "Stops the running recording and returns the saved file (id, path, duration, size, click track) with a frame preview. Also returns your last recording if it already stopped by itself.",
      inputSchema: object({ return_image: preview }) },
    control_recording: { title: "Pause, resume or cancel a recording",
      description: "\"status\" reports the state and elapsed time; \"pause\"/\"resume\" cut the paused time out of the file; \"cancel\" discards the recording; \"restart\" discards it and starts over with the same settings.",
      inputSchema: object({ action: { ...text("string", "What to do."), enum: ["status", "pause", "resume", "cancel", "restart"] } }, ["action"]) },
  };
  for (const [name, want] of Object.entries(declared)) {
    const tool = tools.find((t) => t.name === name);
    check(tool.title === want.title && tool.annotations.title === want.title && tool.description === want.description &&
          tool.annotations.readOnlyHint === false && tool.annotations.destructiveHint === false,
          `${name}: title, description and hints`, tool);
    check(same(tool.inputSchema, want.inputSchema), `${name}: the schema as declared`, tool.inputSchema);
  }

  // A 5-second clip with system audio.
  const progress = [];
  const started = Date.now();
  const clip = await call("record_screen", { duration_seconds: 5, countdown: 0, system_audio: true, show_controls: false },
                          { onprogress: (p) => progress.push(p) });
  const facts = json(clip);
  console.log(`clip answered after ${((Date.now() - started) / 1000).toFixed(1)} s`);
  const probe = ffprobe(facts.path);
  const video = videoOf(probe);
  const duration = Number(video.duration ?? probe.format.duration);
  console.log(`clip: video ${video.duration} s (${video.nb_frames ?? "?"} frames), file ${probe.format.duration} s`);
  check(video.codec_name === "h264" && video.r_frame_rate === "30/1", "clip: h264 at 30 fps", video);
  // 5 s ± 1 frame: the recorded time starts with the first frame, however
  // late it comes, and the frames of ticks before the stop are all kept.
  const fileLength = Number(probe.format.duration);
  check(Math.abs(Number(video.duration) - 5) <= 1 / 30 + 0.005, "clip: 5 s ± 1 frame", video);
  check(audioOf(probe).length === 1 && audioOf(probe)[0].codec_name === "aac", "clip: one AAC track", audioOf(probe));
  check(facts.kind === "video" && facts.width === video.width && facts.height === video.height &&
        Math.abs(facts.duration_seconds - fileLength) < 0.011 && facts.audio_tracks === 1 &&
        Math.abs(facts.fps - rate(video.avg_frame_rate)) < 0.051 &&
        facts.path === config.history + "/" + facts.capture_id,
        "clip: the answer's facts are the file's", facts);
  const image = images(clip)[0];
  check(image !== undefined, "clip: a preview frame");
  const previewFile = config.scratch + "/preview." + (image.mimeType === "image/png" ? "png" : "jpg");
  writeFileSync(previewFile, Buffer.from(image.data, "base64"));
  check(run("identify", ["-format", "%w %h", previewFile]).trim() === `${facts.preview.width} ${facts.preview.height}`,
        "clip: the preview decodes", facts.preview);
  const seconds = progress.filter((p) => p.message.startsWith("Recording")).map((p) => p.message);
  check(seconds[0] === "Recording… 0 / 5 s" && seconds[seconds.length - 1] === "Recording… 4 / 5 s" &&
        progress.every((p, i) => i === 0 || p.progress > progress[i - 1].progress),
        "clip: progress counts 0 to 4 of 5, rising", progress);
  check(progress[seconds.length].message === "Saving…" && progress[seconds.length].progress === 5,
        "clip: then Saving…", progress);

  // The start arguments, one table: each row is a short clip or a refusal.
  const W = display.frame.width, H = display.frame.height;
  const small = { x: 100, y: 100, width: 320, height: 240 };
  const rows = [
    { args: { rect: { x: 1500, y: 900, width: 1000, height: 1000 } }, size: [even(W - 1500), even(H - 900)] },
    { args: { rect: { x: -100, y: -100, width: 50, height: 50 } }, error: "That area is off the display." },
    { args: { target: "Screen" }, error: "Unknown target “Screen”." },
    { args: { target: "area" }, error: "Target \"area\" needs `rect` {x, y, width, height} in points on the display." },
    { args: { display_id: 1e300 }, errorStart: "No display " },
    { args: { rect: small, format: "GIF" }, kind: "video" },
    { args: { rect: small, format: "gif" }, kind: "gif" },
    { args: { rect: small, fps: "24" }, fps: 24 },
    { args: { rect: small, fps: 12.5 }, fps: 13 },
    { args: { rect: small, fps: 0, duration_seconds: 3 }, fps: 1 },
    { args: { rect: small, fps: 75 }, fps: 60 },
    { args: { rect: small, fps: -1e300, duration_seconds: "1e300" }, fps: 1, long: true },
    { args: { rect: small, duration_seconds: "1e999" }, error: "`duration_seconds` must be a finite number, not “1e999”." },
    { args: { app: "XTerm", window_title: config.xtermTitle, window_size: "640x400" }, size: [640, 400], cell: [12, 20] },
  ];
  for (const row of rows) {
    const label = JSON.stringify(row.args);
    const args = { duration_seconds: 1, countdown: 0, show_controls: false, system_audio: false, ...row.args };
    if (row.long) {
      // A clip of 300 s: stopped by hand after a moment.
      const pending = call("record_screen", args, { timeout: 600000 });
      check(await waitForState(call, (s) => s.state === "recording", 10000), label + ": recording");
      await sleep(3000);
      const stopped = json(await call("stop_recording", { return_image: false }));
      const clipAnswer = json(await pending);
      check(clipAnswer.path === stopped.path, label + ": the clip answers with the file stop_recording took");
      check(Math.abs(rate(videoOf(ffprobe(stopped.path)).r_frame_rate) - row.fps) < 0.01, label + ": fps", row.fps);
      continue;
    }
    const result = await call("record_screen", args);
    if (row.error || row.errorStart) {
      const message = errorText(result);
      check(result.isError && (row.error ? message === row.error : message.startsWith(row.errorStart)),
            label + ": refused", message);
      continue;
    }
    const answer = json(result);
    if (row.kind) check(answer.kind === row.kind && /\.(\w+)$/.exec(answer.path)[1] === (row.kind === "gif" ? "gif" : "mov"),
                        label + ": a " + row.kind, answer);
    // xterm keeps to its character grid: a resize lands within a cell of the size asked.
    if (row.size) check(Math.abs(answer.width - row.size[0]) <= (row.cell?.[0] ?? 0) &&
                        Math.abs(answer.height - row.size[1]) <= (row.cell?.[1] ?? 0), label + ": recorded size", answer);
    if (row.fps) check(Math.abs(rate(videoOf(ffprobe(answer.path)).r_frame_rate) - row.fps) < 0.01, label + ": fps",
                       videoOf(ffprobe(answer.path)).r_frame_rate);
  }

  // A microphone that works is not named as silent.
  const both = json(await call("record_screen", { duration_seconds: 1, countdown: 0, show_controls: false, return_image: false,
                                                  system_audio: true, microphone: true }));
  check(both.audio_tracks >= 1 && both.silent_sources === undefined, "a working microphone: named as no silent source", both);

  // The control bar follows show_controls, and goes with the recording.
  for (const show of [false, true]) {
    json(await call("start_recording", { countdown: 0, show_controls: show, system_audio: false }));
    const shown = await helpers.waitForTitled(config.appPid, "Recording controls", show ? 5000 : 1500, true);
    check(shown === show, `show_controls ${show}: bar ${show ? "shown" : "absent"}`);
    // A stop before the first frame saves nothing: on a busy machine the
    // bar can show before the screen has given a frame.
    check(await waitForState(call, (s) => s.elapsed_seconds >= 1.5, 15000), `show_controls ${show}: recording`);
    json(await call("stop_recording", { return_image: false }));
    check(await helpers.waitForTitled(config.appPid, "Recording controls", 5000, false),
          `show_controls ${show}: no bar after the stop`);
  }
}

// --- pause, resume, safety stop, restart, a client that gives up --------------
async function control() {
  const { call } = await connect("e2e-recording");
  const base = { countdown: 0, show_controls: false, system_audio: false, rect: { x: 0, y: 0, width: 320, height: 240 } };

  // Pause 3 s: cut out of the file.
  const began = Date.now();
  json(await call("start_recording", base));
  await sleep(1000);
  const paused = json(await call("control_recording", { action: "pause" }));
  check(paused.state === "paused" && paused.started_by_you === true &&
        Math.round(paused.elapsed_seconds * 10) === paused.elapsed_seconds * 10, "pause: paused, one decimal, yours", paused);
  await sleep(3000);
  const stillPaused = json(await call("control_recording", {}));
  check(stillPaused.state === "paused" && stillPaused.elapsed_seconds === paused.elapsed_seconds,
        "status without action: still paused, time stands", stillPaused);
  check(json(await call("control_recording", { action: "resume" })).state === "recording", "resume: recording");
  await sleep(1000);
  const before = json(await call("control_recording", { action: "status" })).elapsed_seconds;
  const stopped = json(await call("stop_recording", { return_image: false }));
  const wall = (Date.now() - began) / 1000;
  const length = Number(videoOf(ffprobe(stopped.path)).duration);
  // (The movie starts with the first frame, which may come late on a loaded machine.)
  check(length >= before - 0.6 && length <= before + 0.6 && length < wall - 2.8,
        "stop: the file holds the recorded time, not the pause", { before, length, wall });
  check(errorText(await call("stop_recording", {})) === "Nothing is recording.", "stop again: nothing is recording");
  check(errorText(await call("control_recording", { action: "PAUSE" })) === "Unknown action “PAUSE”.",
        "an action in capitals is unknown");

  // Safety stop at the 10-s floor, re-armed by an own restart: a new file,
  // stopped 10 s after the restart, returned once by stop_recording.
  const start = json(await call("start_recording", { ...base, max_duration_seconds: 5 }));
  check(start.stops_automatically_after_seconds === 10 && start.next === "Call stop_recording to finish and get the file.",
        "max_duration_seconds 5: a 10-s safety stop", start);
  await sleep(2000);
  const restarted = json(await call("control_recording", { action: "restart" }));
  const restartedAt = Date.now();
  check(restarted.state === "recording" && restarted.started_by_you === true && restarted.elapsed_seconds < 1.5,
        "restart: a new recording of yours", restarted);
  // The recorded time the app last told while the recording ran.
  let recorded = 0;
  const ended = (s) => {
    if (s.state === "recording") recorded = s.elapsed_seconds;
    return s.state === "idle";
  };
  check(await waitForState(call, ended, 20000), "the safety stop ended the restarted recording");
  const stoppedAfter = (Date.now() - restartedAt) / 1000;
  check(stoppedAfter > 9 && stoppedAfter < 13, "the safety stop came 10 s after the restart", stoppedAfter);
  const safety = json(await call("stop_recording", { return_image: false }));
  const safetyLength = Number(videoOf(ffprobe(safety.path)).duration);
  // The safety stop counts 10 s on the wall clock from the restart; the
  // movie holds the recorded time, which starts with the first frame once
  // the sound sources deliver (later on a busy machine).
  check(safetyLength > recorded - 0.6 && safetyLength < 10.6, "stop_recording returns the safety-stopped file",
        { safetyLength, recorded });
  check(errorText(await call("stop_recording", {})) === "Nothing is recording.", "once only");

  // A client that stops waiting: with progress resetting its timeout it
  // gets its clip; without, it times out, and the recording so far is kept
  // for stop_recording (once).
  const kept = json(await call("record_screen", { ...base, duration_seconds: 6 }, { timeout: 2500, resetTimeoutOnProgress: true, onprogress: () => {} }));
  check(existsSync(kept.path), "progress keeps a 2.5-s client timeout from ending a 6-s clip");
  const filesBefore = historyFiles().length;
  let timedOut = false;
  const gaveUpAt = Date.now();
  try {
    await call("record_screen", { ...base, duration_seconds: 8 }, { timeout: 2500 });
  } catch (error) {
    timedOut = /timed out|timeout/i.test(String(error.message ?? error));
  }
  check(timedOut && Date.now() - gaveUpAt < 5000, "without progress resets the client times out");
  let left = null;
  for (let i = 0; i < 50 && !left; i++) {
    const result = await call("stop_recording", { return_image: false });
    if (!result.isError) left = json(result);
    else await sleep(200);
  }
  check(left !== null && historyFiles().length === filesBefore + 1, "the recording so far is in the history", left);
  const leftLength = Number(videoOf(ffprobe(left.path)).duration);
  check(leftLength > 1.5 && leftLength < 4.5, "stop_recording returns what was recorded until the client gave up", leftLength);
  check(errorText(await call("stop_recording", {})) === "Nothing is recording.", "and only once");

  writeFileSync(config.scratch + "/target.mov", "precious");
  run("ln", ["-sf", config.scratch + "/target.mov", config.scratch + "/link.mov"]);
  // save_to: never into Framelux's folders, never through a link; refused
  // before the recording stops, which then stops on a call that asks well.
  for (const [where, args, rule] of [
    ["into the history", { save_to: config.history + "/copy.mov" }, "Framelux doesn't save copies into its own folder "],
    ["onto a link", { save_to: config.scratch + "/link.mov", overwrite: true }, "`save_to` can't pass through a symbolic link: "]]) {
    json(await call("start_recording", base));
    await sleep(1000);
    const result = await call("stop_recording", { return_image: false, ...args });
    check(result.isError && errorText(result).startsWith(rule), `save_to ${where}: refused`, errorText(result));
    check(!existsSync(config.history + "/copy.mov") && readFileSync(config.scratch + "/target.mov", "utf8") === "precious",
          `save_to ${where}: nothing written there`);
    const stopped = json(await call("stop_recording", { return_image: false }));
    check(existsSync(stopped.path), `save_to ${where}: the recording is kept when it stops`, stopped);
    check(errorText(await call("stop_recording", {})) === "Nothing is recording.", `save_to ${where}: handed over once`);
  }
}

// --- two clients and the user, record policy "ask" -----------------------------
async function clients() {
  const a = await connect("e2e-recording-a");
  const b = await connect("e2e-recording-b");
  const base = { countdown: 0, system_audio: false, rect: { x: 0, y: 0, width: 320, height: 240 } };
  const answer = (button) => helpers.answerCategoryPromptOrFail(config.appPid, button, config.scratchShot);

  const aStart = a.call("start_recording", base);
  await answer("allowOnce");
  json(await aStart);
  const bStatus = json(await b.call("control_recording", { action: "status" }));
  check(bStatus.state === "recording" && bStatus.started_by_you === false, "B's status: no prompt, not B's", bStatus);

  for (const [tool, args, action] of [["stop_recording", {}, "stop your recording and get the file"],
                                      ["control_recording", { action: "pause" }, "pause your recording"]]) {
    const refused = b.call(tool, args);
    await answer("deny");
    check(errorText(await refused) === `The user declined: ${action}.`, `B's ${tool}: Don't Allow refuses`);
    check(json(await a.call("control_recording", {})).state === "recording", `B's ${tool}: A's recording runs on`);
  }
  const bPause = b.call("control_recording", { action: "pause" });
  await answer("allowOnce");
  check(json(await bPause).state === "paused", "B's pause: Allow Once pauses A's recording");
  check(json(await a.call("control_recording", { action: "resume" })).state === "recording", "A resumes its own, unasked");
  const bStop = b.call("stop_recording", { return_image: false });
  await answer("allowOnce");
  const taken = json(await bStop);
  check(existsSync(taken.path), "B's stop: Allow Once hands B the file");

  // The user's recording is asked about the same way.
  run(config.launcher, ["framelux://record?mode=screen"]);
  check(await waitForState(b.call, (s) => s.state === "recording", 15000), "the user's recording runs");
  const userStop = b.call("stop_recording", { return_image: false });
  await answer("allowOnce");
  check(existsSync(json(await userStop).path), "B stops the user's recording after the prompt");
  check(await waitForState(a.call, (s) => s.state === "idle", 10000), "idle again");

  // A second start while A counts down is refused at once, and no bar
  // outlives A's recording.
  const counting = a.call("start_recording", { ...base, countdown: 3, show_controls: true });
  await answer("allowOnce");
  await sleep(500);
  const second = Date.now();
  const refusal = errorText(await b.call("start_recording", { ...base, countdown: 0 }));
  check(refusal === "A recording is already running. Stop it with stop_recording or control_recording first." &&
        Date.now() - second < 2000, "a second start during the countdown: already running, at once", refusal);
  json(await counting);
  await sleep(1000);
  json(await a.call("stop_recording", { return_image: false }));
  check(await helpers.waitForTitled(config.appPid, "Recording controls", 5000, false), "after A's stop no control bar is left");

  // A call cancelled in its countdown records nothing.
  const before = historyFiles().length;
  const abort = new AbortController();
  const cancelled = a.call("record_screen", { ...base, countdown: 3, duration_seconds: 2 }, { signal: abort.signal });
  await answer("allowOnce");
  await sleep(700);
  abort.abort();
  try { await cancelled; } catch { /* the SDK rejects the aborted call */ }
  await sleep(3500); // the countdown would have ended by now
  check(json(await a.call("control_recording", {})).state === "idle" && historyFiles().length === before,
        "cancelled during the countdown: nothing recorded");
}

// --- a first frame that comes late --------------------------------------------
// The app holds each stream's first frame back 1.5 s, as a busy machine
// does: the recorded time starts with that frame, after one progress was
// already sent; every progress still exceeds the last.
async function late() {
  const { call } = await connect("e2e-recording-late");
  const progress = [];
  const clip = json(await call("record_screen", { duration_seconds: 3, countdown: 0, show_controls: false,
                                                  return_image: false },
                               { onprogress: (p) => progress.push(p), timeout: 60000 }));
  const video = videoOf(ffprobe(clip.path));
  check(Math.abs(Number(video.duration) - 3) <= 1 / 30 + 0.005, "late first frame: 3 s ± 1 frame", video.duration);
  check(progress.length >= 3 && progress.every((p, i) => i === 0 || p.progress > progress[i - 1].progress),
        "late first frame: every progress exceeds the last", progress);
  const seconds = progress.filter((p) => p.message.startsWith("Recording")).map((p) => p.message);
  check(same(seconds, ["Recording… 0 / 3 s", "Recording… 1 / 3 s", "Recording… 2 / 3 s"]) &&
        progress[seconds.length].message === "Saving…" && progress[seconds.length].progress === 3,
        "late first frame: the recorded seconds once each, then Saving…", progress);
}

// --- a microphone asked for where there is none -------------------------------
// The sound server has an output (playing a tone) and no microphone: every
// recording tool that is asked for the microphone names it as silent, from
// when and why, in its JSON and in a line of text, as the message after the
// stop does; the movie is kept (no error). The system audio, which works, is
// never named.
async function silent() {
  const { call } = await connect("e2e-recording-silent");
  const base = { countdown: 0, show_controls: false, return_image: false, rect: { x: 0, y: 0, width: 320, height: 240 } };
  const why = "No microphone was found (the default input is only an output's monitor)";
  const microphone = [{ source: "microphone", from_seconds: 0, reason: why }];
  const sentence = "Sound is missing from the recording: the microphone from 0:00 (" + why + "). Its track is silent from there.";
  const texts = (result) => result.content.filter((c) => c.type === "text").map((c) => c.text);
  const names = (result, label, silentSources) => {
    const facts = json(result);
    check(!result.isError && same(facts.silent_sources, silentSources) &&
          texts(result).includes(sentence) === (silentSources !== undefined),
          label + (silentSources ? ": names the silent microphone" : ": names no source"), result.content);
    return facts;
  };

  const rows = [
    { audio: { microphone: true, system_audio: false }, silent: microphone },
    { audio: { microphone: true, system_audio: true }, silent: microphone },
    { audio: { microphone: false, system_audio: true }, silent: undefined },
  ];
  for (const row of rows) {
    const label = "record_screen " + JSON.stringify(row.audio);
    const clip = names(await call("record_screen", { ...base, ...row.audio, duration_seconds: 2 }), label, row.silent);
    check(clip.audio_tracks >= 1 && audioOf(ffprobe(clip.path)).length === clip.audio_tracks,
          label + ": the movie keeps its sound", clip);
  }

  for (const row of rows) {
    const label = JSON.stringify(row.audio);
    names(await call("start_recording", { ...base, ...row.audio }), "start_recording " + label, row.silent);
    check(await waitForState(call, (s) => s.elapsed_seconds >= 1, 15000), label + ": recording");
    names(await call("control_recording", { action: "status" }), "control_recording status " + label, row.silent);
    const stopped = names(await call("stop_recording", { return_image: false }), "stop_recording " + label, row.silent);
    check(stopped.audio_tracks >= 1 && audioOf(ffprobe(stopped.path)).length === stopped.audio_tracks,
          "stop_recording " + label + ": the movie keeps its sound", stopped);
  }

  // A recording that ended by itself hands its file to stop_recording
  // later, with the sources that were silent in it.
  json(await call("start_recording", { ...base, microphone: true, system_audio: false }));
  check(await waitForState(call, (s) => s.elapsed_seconds >= 1, 15000), "the user's stop: recording");
  run(config.launcher, ["framelux://stop-recording"]);
  check(await waitForState(call, (s) => s.state === "idle", 15000), "the user's stop: idle");
  names(await call("stop_recording", { return_image: false }), "stop_recording after the user's stop", microphone);
}

const phases = { basics, control, clients, late, silent };
if (!phases[config.phase]) fail("unknown phase " + config.phase);
await phases[config.phase]();
console.log("done: " + config.phase);
process.exit(0);
