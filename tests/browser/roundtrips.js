// SPDX-License-Identifier: MIT
// Background script of the test extension. The test prepends
//   const CONFIG = {host, port, steps: [{name, message, host?}]};
// Each step goes to the engine through the browser's native messaging; its
// outcome is POSTed to the test's server on 127.0.0.1, then "done".
const api = globalThis.browser ?? globalThis.chrome;

function report(path, body) {
  return fetch(`http://127.0.0.1:${CONFIG.port}/${path}`, {
    method: "POST",
    headers: { "Content-Type": "text/plain" },
    body: JSON.stringify(body),
  });
}

async function runSteps() {
  for (const step of CONFIG.steps) {
    let outcome;
    try {
      const reply = await api.runtime.sendNativeMessage(step.host ?? CONFIG.host, step.message);
      outcome = { name: step.name, ok: true, reply: reply === undefined ? null : reply };
    } catch (e) {
      outcome = { name: step.name, ok: false, error: String((e && e.message) || e) };
    }
    await report("result", outcome);
  }
  await report("done", {});
}

runSteps().catch((e) => report("failed", { error: String(e) }));
