// The video tools end to end: video_info and transcribe_recording through
// framelux-mcp against the real application. Media facts are checked
// against ffprobe, words against pocketsphinx_continuous on the same audio,
// SubRip files are read back by ffmpeg and sidecars by python. Reads its
// settings from the JSON file named on the command line; prints one
// "ok: ..." line per check and exits 1 at the first failure.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import * as helpers from "./prompt_helpers.mjs";
import { check, errorText, fail, json } from "./check_helpers.mjs";

const config = JSON.parse(readFileSync(process.argv[2], "utf8"));
const run = (program, args) => execFileSync(program, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
const ffprobe = (file) =>
  JSON.parse(run("ffprobe", ["-v", "error", "-show_streams", "-show_format", "-of", "json", file]));
const round = (value, places) => Math.round(value * 10 ** places) / 10 ** places;
const sorted = (v) => Array.isArray(v) ? v.map(sorted) : v && typeof v === "object"
  ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, sorted(v[k])])) : v;
const same = (a, b) => JSON.stringify(sorted(a)) === JSON.stringify(sorted(b));
const notes = (result) => result.content.filter((c) => c.type === "text").slice(1).map((c) => c.text);
const images = (result) => result.content.filter((c) => c.type === "image");


const client = new Client({ name: "e2e-video", version: "1.0.0" });
try {
  await client.connect(new StdioClientTransport({ command: config.bridge, args: [], stderr: "inherit" }));
} catch (error) {
  fail("connect: " + error);
}
const call = (name, args, options) => client.callTool({ name, arguments: args }, undefined, options);
const info = (args) => call("video_info", args);
const transcribe = (args, options) => call("transcribe_recording", args, options);

const status = call("get_status", {});
await helpers.answerCategoryPromptOrFail(config.appPid, "allowOnce", config.scratchShot);
json(await status);

// ---- tools/list: the group's place and its declarations as written.
const tools = (await client.listTools()).tools;
const names = tools.map((t) => t.name);
check(names.indexOf("video_info") === names.indexOf("control_recording") + 1 &&
      names.indexOf("transcribe_recording") === names.indexOf("video_info") + 1 &&
      names.indexOf("annotate_image") === names.indexOf("transcribe_recording") + 1,
      "tools/list: the video group after the recording group", names);
const source = {
  capture_id: { type: "string", description: "A capture in Framelux's history, by its id (file name), as returned by every capture and edit tool and by search_history." },
  path: { type: "string", description: "Absolute path to an image, video, PDF or Word file (.docx, .doc, .rtf, .odt), if it is not in Framelux's history. Documents are used page by page (see `page`)." },
};
const declared = {
  video_info: {
    title: "Inspect a recording", readOnlyHint: true,
    description: "Duration, size, frame rate, codec, audio and the recorded click track of a video or GIF and, if you pass `frames`, still images at those times so you can see what happens in it.",
    inputSchema: { type: "object", additionalProperties: false, properties: { ...source,
      frames: { type: "array", description: "Seconds at which to return a still frame (up to 8).", items: { type: "number" }, maxItems: 8 },
      include_clicks: { type: "boolean", description: "List every recorded click (time and position)." } } },
  },
  transcribe_recording: {
    title: "Transcribe a recording", readOnlyHint: false,
    description: "Turns the speech in a recording into timed caption lines and a plain transcript, using on-device speech recognition on this computer (audio never leaves it). The captions are saved with the recording so the video editor and edit_video (captions: true) can show them. Pass srt_path to also write a SubRip caption file.",
    inputSchema: { type: "object", additionalProperties: false, properties: { ...source,
      language: { type: "string", description: "Speech language such as en-US or ar-SA. Default: the language of earlier captions, or the computer's language." },
      redo: { type: "boolean", description: "Transcribe again even if the recording already has captions." },
      srt_path: { type: "string", description: "Also save the captions as an .srt file at this path." },
      overwrite: { type: "boolean", description: "Replace an existing file at srt_path." } } },
  },
};
for (const [name, want] of Object.entries(declared)) {
  const tool = tools.find((t) => t.name === name);
  check(tool.title === want.title && tool.description === want.description &&
        tool.annotations.readOnlyHint === want.readOnlyHint && tool.annotations.destructiveHint === false &&
        same(tool.inputSchema, want.inputSchema), name + ": declaration as written", tool);
}

const phases = { info: infoPhase, transcribe: transcribePhase };
if (!phases[config.phase]) fail("no phase " + config.phase);
await phases[config.phase]();
await client.close();
process.exit(0);

// The facts ffprobe gives for a movie, as video_info words them.
function probed(file) {
  const p = ffprobe(file);
  const video = p.streams.find((s) => s.codec_type === "video");
  const [num, den] = video.avg_frame_rate.split("/").map(Number);
  const rotation = (video.side_data_list ?? []).find((d) => d.rotation !== undefined)?.rotation ?? 0;
  const turned = Math.abs(rotation) % 180 === 90;
  return {
    duration_seconds: round(Number(p.format.duration), 2), fps: round(num / den, 1), codec: video.codec_tag_string,
    width: turned ? video.height : video.width, height: turned ? video.width : video.height,
    audio_tracks: p.streams.filter((s) => s.codec_type === "audio").length,
  };
}

async function infoPhase() {
  const m = config.movies;
  // Media facts of both movies equal ffprobe's.
  for (const [file, fps, tracks] of [[m.h264, 30, 0], [m.hevc, 24, 2]]) {
    const facts = json(await info({ path: file }));
    const want = probed(file);
    const got = Object.fromEntries(Object.keys(want).map((k) => [k, facts[k]]));
    check(same(got, want) && facts.fps === fps && facts.audio_tracks === tracks && facts.kind === "video" &&
          !("click_track" in facts), "facts equal ffprobe's: " + file.split("/").pop(), { got, want });
  }
  check(json(await info({ path: m.hevc })).width < json(await info({ path: m.hevc })).height,
        "a turned movie reports its upright size");

  // A GIF: frames and summed delays; stills are not taken from it.
  const gif = await info({ path: m.gif, frames: [0.05] });
  const gifFacts = json(gif);
  check(gifFacts.frames === 3 && gifFacts.duration_seconds === 0.2 && images(gif).length === 0 &&
        !("frames_shown_at" in gifFacts), "a GIF: 3 frames, 0.2 s, no stills", gifFacts);
  for (const file of [m.png, m.pdf]) {
    const refused = await info({ path: file });
    check(errorText(refused) === file.split("/").pop() + " is an image. Use get_capture.", "refused: " + file, errorText(refused));
  }

  // The recording's timeline: its facts, the zooms and the first 500 clicks.
  const recorded = json(await info({ capture_id: m.recorded, include_clicks: "yes" }));
  check(same(recorded.click_track, { clicks: 800, tracked: true }) && recorded.pointer_path === true &&
        recorded.studio_recording === true && same(recorded.captions, { lines: 2, language: "en-US" }),
        "sidecar facts", { ...recorded, clicks: recorded.clicks.length });
  check(recorded.clicks.length === 500 && same(recorded.clicks[0], config.firstClick) &&
        recorded.suggested_zoom_moves.length > 0 &&
        recorded.suggested_zoom_moves.every((z) => same(Object.keys(z).sort(), ["time", "x", "y"])),
        "500 clicks of 800 and suggested zoom moves", recorded.suggested_zoom_moves);
  const copied = json(await info({ path: m.copied, include_clicks: true }));
  check(!["click_track", "pointer_path", "captions", "suggested_zoom_moves", "clicks"].some((k) => k in copied),
        "the same movie outside History has no timeline facts", copied);

  // Stills: numeric texts read, other items skipped, clamped into the movie.
  const three = await info({ capture_id: m.recorded, frames: [1, "2.5", "x", 3] });
  check(same(json(three).frames_shown_at, [1, 2.5, 3]) && images(three).length === 3, "three stills of four items",
        json(three).frames_shown_at);
  const clamped = json(await info({ capture_id: m.recorded, frames: [-4, 60, "1e300"] }));
  check(same(clamped.frames_shown_at, [0, 9.95, 9.95]), "stills clamped to 0 and 9.95 s", clamped.frames_shown_at);

  // Eight stills of a 4K movie: all decode, the answer stays under 1 MB.
  const big = await info({ path: m.uhd, frames: [0, 0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 1.9] });
  const size = JSON.stringify(big).length;
  check(images(big).length === 8 && json(big).frames_shown_at.length === 8 && size < 1000000,
        "8 stills of a 4K movie in " + size + " bytes", json(big).preview);
}

// The words pocketsphinx_continuous hears in the movie's sound.
function referenceWords(movie) {
  const wav = config.scratch + "/reference.wav";
  run("ffmpeg", ["-v", "error", "-y", "-i", movie, "-ac", "1", "-ar", "16000", wav]);
  const out = run("pocketsphinx_continuous", ["-infile", wav, "-logfn", "/dev/null"]);
  return out.split(/\s+/).filter((w) => w && !w.startsWith("<") && !w.startsWith("["));
}

// Word-level edit distance.
function distance(a, b) {
  const d = Array.from({ length: a.length + 1 }, (_, i) => [i, ...Array(b.length).fill(0)]);
  for (let j = 1; j <= b.length; ++j) d[0][j] = j;
  for (let i = 1; i <= a.length; ++i)
    for (let j = 1; j <= b.length; ++j)
      d[i][j] = Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
  return d[a.length][b.length];
}

async function transcribePhase() {
  const m = config.movies;
  const progress = [];
  const first = await transcribe({ capture_id: m.speech }, {
    onprogress: (p) => progress.push(p), resetTimeoutOnProgress: true, timeout: 120000 });
  const made = json(first);
  const words = made.lines.flatMap((l) => l.text.split(" "));
  const reference = referenceWords(config.history + "/" + m.speech);
  // The recogniser segments the sound its own way: most words agree.
  const errors = distance(words, reference) / reference.length;
  check(words.length > 5 && errors <= 0.6, "the words of pocketsphinx_continuous, word error " + errors.toFixed(2),
        { words, reference });
  check(made.reused_saved_captions === false && made.language === "en-US" && made.file === m.speech &&
        made.transcript.split("\n").length === made.lines.length, "a new transcription", made);
  check(progress.length >= 1 && progress[0].progress === 0.1 && progress[0].message === "Transcribing on this computer\u2026",
        "progress while transcribing", progress);
  const sidecar = JSON.parse(readFileSync(config.timelines + "/" + m.speech + ".json", "utf8"));
  check(sidecar.captions.length === made.lines.length && sidecar.captionsLanguage === "en-US",
        "the sidecar holds the lines and en-US", sidecar.captionsLanguage);

  const again = json(await transcribe({ capture_id: m.speech }));
  check(again.reused_saved_captions === true && same(again.lines, made.lines), "a second call reuses them");
  const redone = json(await transcribe({ capture_id: m.speech, redo: true }, { timeout: 120000 }));
  check(redone.reused_saved_captions === false && redone.lines.length === made.lines.length, "redo transcribes again");

  // A SubRip file under the home folder, read back by ffmpeg.
  const srt = config.home + "/x.srt";
  rmSync(srt, { force: true });
  const written = json(await transcribe({ capture_id: m.speech, srt_path: "~/x" }));
  const vtt = run("ffmpeg", ["-v", "error", "-i", srt, "-f", "webvtt", "-"]);
  check(written.srt_path === srt && vtt.startsWith("WEBVTT") && vtt.includes(made.lines[0].text), "srt_path ~/x", vtt);
  const exists = await transcribe({ capture_id: m.speech, srt_path: srt });
  check(errorText(exists) === srt + " already exists. Pass overwrite: true to replace it.", "an existing file",
        errorText(exists));
  rmSync(srt, { force: true });

  const mute = await transcribe({ path: m.mute });
  check(errorText(mute) === "This recording has no sound. Turn on the microphone or system audio when recording to get " +
        "captions. Languages available on this computer: en-US.", "no audio", errorText(mute));
  const silence = await transcribe({ capture_id: m.silence });
  check(same(json(silence).lines, []) &&
        notes(silence).includes("No speech was found. Was the microphone or system audio on while recording?"),
        "silence: no lines and the note", silence.content);
  for (const file of [m.gif, m.png]) {
    const refused = await transcribe({ path: file });
    check(errorText(refused) === "transcribe_recording works on MP4/MOV recordings; " + file.split("/").pop() +
          " is not one.", "not a movie: " + file.split("/").pop(), errorText(refused));
  }
  check(!existsSync(config.home + "/x.srt"), "nothing left behind");
}
