// node resident_check.js EMULATORS_DIST DOS_DIR: VARKERES.COM as a neighbour
// in memory and at the keyboard, in the DOSBox-X of the npm package
// "emulators", its keys typed through the emulated keyboard: its command
// line, a second copy refused while the first is loaded high under another
// program's INT 16h handler, the free memory as before once TERMINATE has
// freed it (low and high; this DOSBox-X has no MEM: KEYPROBE M counts it), programs that poll the keyboard (KEYPROBE.COM: BIOS and DOS
// calls) getting neither hotkey and never waiting on one, and keys typed
// ahead counting with the shift state they were struck with. Prints each
// case's result and the memory figures; exit status 0 when every case holds.
"use strict";
const path = require("path");
const { sleep, file, errorlevel, sections } = require("./dos_console.js");

const [dist, dosDir] = process.argv.slice(2).map((p) => path.resolve(p) + "/");
require(dist + "emulators.js");
const emulators = global.emulators;
emulators.pathPrefix = dist;

// js-dos key codes.
const kEsc = 256, kShift = 340, kAlt = 342, kH = 72, kT = 84, kX = 88;
const activate = (ci) => ci.simulateKeyPress(kShift, kAlt, kH);
const terminate = (ci) => ci.simulateKeyPress(kShift, kAlt, kT);
const kUsage = 'VARKERES: unknown argument "/U"; VARKERES /? shows the usage\r\n';


// The segment VARKERES says its block is at.
const blockSegment = (text) => parseInt(((text || "").match(/block at ([0-9A-F]{4}):/) || [])[1], 16);

// The figures of KEYPROBE M: conventional total and largest, upper total and largest.
const freeMemory = (text) => ((text || "").match(/\d+/g) || []).map(Number);

// A resident loaded and removed by TERMINATE while KEYPROBE polls, with the
// free memory before, while loaded and after. Loaded low, it is free memory
// exactly as before, since the next program loaded joins the free blocks;
// loaded high, its block is free, but no program's loading joins it with
// the free blocks around it.
function memoryCase(name, load) {
  return {
    name,
    upper: true,
    script:
      `ECHO [M0]\nKEYPROBE M\nECHO [LOAD]\n${load}\nECHO [M1]\nKEYPROBE M\nECHO [POLL]\nKEYPROBE B3\n` +
      "ECHO [M2]\nKEYPROBE M\n",
    keys: [{ after: "POLL", ms: 1000, press: terminate }],
    check(got, expect) {
      expect(got.POLL === "END\r\n", "KEYPROBE took no key and ended: " + JSON.stringify(got.POLL));
      const resident = parseInt((got.LOAD.match(/([0-9A-F]{4})h paragraphs resident/) || [])[1], 16) * 16;
      const [before, loaded, after] = [got.M0, got.M1, got.M2].map(freeMemory);
      if (load.startsWith("LH")) {
        expect(after[2] - loaded[2] === resident && after[0] === before[0], `its upper memory free: ${got.M2}`);
      } else {
        expect(got.M2 === got.M0, `the free memory after TERMINATE as before: ${got.M0} then ${got.M2}`);
      }
      expect(before[0] + before[2] - loaded[0] - loaded[2] >= resident, "less free while loaded: " + got.M1);
      return `     free memory (bytes) before: ${got.M0}     loaded:          ${got.M1}     after TERMINATE: ${got.M2}`;
    },
  };
}

// A program that polls by HOW while ACTIVATE, Esc and TERMINATE come: it
// reads no key and ends on its own clock, and the resident is gone.
function pollingCase(how) {
  return {
    name: `polling by ${how}`,
    script: `ECHO [S0]\nDOSSTATE\nECHO [LOAD]\nVARKERES\nECHO [POLL]\nKEYPROBE ${how}5\nECHO [S1]\nDOSSTATE\n`,
    keys: [
      { after: "POLL", ms: 1000, press: activate },
      { after: "POLL", ms: 1800, press: (ci) => ci.simulateKeyPress(kEsc) },
      { after: "POLL", ms: 2600, press: terminate },
    ],
    check(got, expect) {
      expect(got.POLL === "END\r\n", "KEYPROBE took no key and ended: " + JSON.stringify(got.POLL));
      expect(got.S1 === got.S0, `TERMINATE removed it: ${got.S0} then ${got.S1}`);
    },
  };
}

const cases = [
  {
    name: "command line",
    script:
      "ECHO [S0]\nDOSSTATE\nECHO [HELP]\nVARKERES /?\n" + errorlevel("HELPEL") +
      "ECHO [S1]\nDOSSTATE\nECHO [UNKNOWN]\nVARKERES /U\n" + errorlevel("UNKNOWNEL") +
      `ECHO [LONG]\nVARKERES /${"W".repeat(90)} X\n` + errorlevel("LONGEL") + "ECHO [S2]\nDOSSTATE\n",
    check(got, expect) {
      expect((got.HELP || "").startsWith("VARKERES loads the resident portion"), "the help: " + JSON.stringify(got.HELP));
      expect(got.HELPEL === "0\r\n", "errorlevel 0 after the help: " + JSON.stringify(got.HELPEL));
      expect(got.UNKNOWN === kUsage, "one line for /U: " + JSON.stringify(got.UNKNOWN));
      expect(got.UNKNOWNEL === "2\r\n" && got.LONGEL === "2\r\n", `errorlevel 2: ${got.UNKNOWNEL} ${got.LONGEL}`);
      expect((got.LONG || "").split("\r\n").length === 2, "one line for a long argument: " + JSON.stringify(got.LONG));
      for (const text of [got.HELP, got.UNKNOWN, got.LONG]) {
        for (const line of (text || "").split("\r\n")) expect(line.length <= 79, "longer than 79: " + line);
      }
      expect(got.S1 === got.S0 && got.S2 === got.S0, `nothing loaded: ${got.S0} ${got.S1} ${got.S2}`);
    },
  },
  {
    name: "loaded high, hooked over, loaded again",
    upper: true,
    script: "ECHO [LH]\nLH VARKERES\n" + errorlevel("LHEL") + "KEYPROBE H\nECHO [AGAIN]\nVARKERES\n" + errorlevel("AGAINEL"),
    check(got, expect) {
      expect(got.LHEL === "0\r\n" && blockSegment(got.LH) >= 0xA000, "loaded high: " + JSON.stringify(got.LH));
      expect(got.AGAIN === "VARKERES: the resident portion is already loaded\r\n", "refused: " + JSON.stringify(got.AGAIN));
      expect(got.AGAINEL === "1\r\n", "errorlevel 1: " + JSON.stringify(got.AGAINEL));
    },
  },
  memoryCase("free memory, loaded low", "VARKERES"),
  memoryCase("free memory, loaded high", "LH VARKERES"),
  ...["B", "E", "D", "S"].map(pollingCase),
  {
    name: "typed ahead",
    script:
      "ECHO [S0]\nDOSSTATE\nECHO [LOAD]\nVARKERES\nECHO [AHEAD]\nKEYPROBE B84\nECHO [S1]\nDOSSTATE\n" +
      "ECHO [RELOAD]\nVARKERES\nECHO [HELD]\nKEYPROBE B94\nECHO [S2]\nDOSSTATE\n",
    // KEYPROBE reads only after 4 s, so that the keys come in time also
    // when the emulators, which share one thread with these timers, lag.
    keys: [
      // Shift+Alt+T and x while KEYPROBE does not read: TERMINATE, then x.
      { after: "AHEAD", ms: 500, press: terminate },
      { after: "AHEAD", ms: 900, press: (ci) => ci.simulateKeyPress(kX) },
      // h, then Shift and Alt held down while KEYPROBE reads: h.
      { after: "HELD", ms: 500, press: (ci) => ci.simulateKeyPress(kH) },
      { after: "HELD", ms: 1000, press: (ci) => (ci.sendKeyEvent(kShift, true), ci.sendKeyEvent(kAlt, true)) },
      { after: "HELD", ms: 7500, press: (ci) => (ci.sendKeyEvent(kAlt, false), ci.sendKeyEvent(kShift, false)) },
    ],
    check(got, expect) {
      expect(got.AHEAD === "KEY 2D78\r\nEND\r\n", "x only: " + JSON.stringify(got.AHEAD));
      expect(got.S1 === got.S0, `TERMINATE removed it: ${got.S0} then ${got.S1}`);
      expect(got.HELD === "KEY 2368\r\nEND\r\n", "h: " + JSON.stringify(got.HELD));
      expect(got.S2 !== got.S0, "still loaded after h: " + got.S2);
    },
  },
];
const kDone = "DONE";

async function run(c) {
  const conf =
    "[cpu]\ncputype=386\ncycles=fixed 20000\n" + (c.upper ? "[dos]\nxms=true\nems=true\numb=true\n" : "") +
    // EL set first, so that the environment, and with it the memory each program gets, stays the same size.
    `[autoexec]\n@ECHO OFF\nmount c .\nc:\nSET EL=0\n${c.script}ECHO [${kDone}]\n`;
  const ci = await emulators.dosboxXNode([
    { path: "VARKERES.COM", contents: file(dosDir + "VARKERES.COM") },
    { path: "KEYPROBE.COM", contents: file(dosDir + "test/KEYPROBE.COM") },
    { path: "DOSSTATE.COM", contents: file(dosDir + "test/DOSSTATE.COM") },
    { dosboxConf: conf, jsdosConf: { version: "8" } },
  ]);
  let text = "";
  // Bounded: a program run wild may write without end.
  ci.events().onStdout((m) => { if (text.length < 100000) text += m; });
  const failures = [];
  const start = Date.now();
  const waitFor = async (done, seconds) => {
    while (!done()) {
      if (Date.now() - start > seconds * 1000) return false;
      await sleep(50);
    }
    return true;
  };
  // Each key at its time after its marker showed.
  const shown = {};
  for (const key of c.keys || []) {
    if (!(await waitFor(() => text.includes(`[${key.after}]`), 60))) break;
    shown[key.after] = shown[key.after] || Date.now();
    await waitFor(() => Date.now() - shown[key.after] >= key.ms, 60);
    key.press(ci);
  }
  if (!(await waitFor(() => text.includes(`[${kDone}]`), 60))) {
    failures.push("the run did not end (a read waits for a key); the console showed:\n" + text.slice(-400));
    // Keys for what waits (the emulator may come down when it is left waiting), then the end.
    for (let n = 0; n < 10 && !text.includes(`[${kDone}]`); ++n) {
      ci.simulateKeyPress(n % 2 ? kX : kEsc);
      await sleep(500);
    }
    await ci.exit();
    return { failures };
  }
  await ci.exit();
  const got = sections(text);
  const expect = (ok, what) => { if (!ok) failures.push(what); };
  const figures = c.check(got, expect);
  return { failures, figures };
}

// A program run wild may bring the emulator itself down.
process.on("uncaughtException", (e) => {
  console.log(`FAIL the emulator stopped: ${e.stack}`);
  process.exit(1);
});

(async () => {
  const results = await Promise.all(cases.map(run));
  let failed = false;
  cases.forEach((c, i) => {
    const { failures, figures } = results[i];
    console.log(`${failures.length ? "FAIL" : "ok  "} ${c.name}`);
    for (const line of failures) console.log("     " + line);
    if (figures) console.log(figures);
    failed = failed || failures.length > 0;
  });
  process.exit(failed ? 1 : 0);
})().catch((e) => {
  console.error(e);
  process.exit(2);
});
