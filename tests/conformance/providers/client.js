// Has a provider's own client library talk to the fake provider server and prints, as
// JSON lines, what the library made of the answer: each piece of text, each tool call
// with its parsed arguments, the stop reason and token counts, or the library's
// refusal. Settings come from the environment (the key never from the command line):
//   PROVIDER      "anthropic" or "openai"
//   MODE          "ask" (stream one answer) or "models" (list the models)
//   BASE_URL      the fake server's address
//   PROVIDER_KEY  the key the library sends
//   REQUEST_FILE  for "ask": a JSON file of the request's members, "stream" left out
// The test authority is trusted through NODE_EXTRA_CA_CERTS, for this process only.
'use strict';

const fs = require('fs');

function out(value) {
  process.stdout.write(JSON.stringify(value) + '\n');
}

function library(name) {
  const mod = require(name);
  return mod.default ?? mod;
}

async function anthropic(mode, baseURL, apiKey, request) {
  const Anthropic = library('@anthropic-ai/sdk');
  const client = new Anthropic({ apiKey, authToken: null, baseURL, maxRetries: 0, timeout: 20000 });
  if (mode === 'models') {
    for await (const model of client.models.list({ limit: 1000 })) out({ model: { id: model.id, name: model.display_name ?? model.id } });
    return;
  }
  const stream = client.messages.stream(request);
  stream.on('text', (text) => out({ text }));
  const message = await stream.finalMessage();
  for (const block of message.content)
    if (block.type === 'tool_use') out({ call: { id: block.id, name: block.name, arguments: block.input } });
  out({ end: { stop: message.stop_reason, model: message.model, input: message.usage.input_tokens, output: message.usage.output_tokens } });
}

async function openai(mode, baseURL, apiKey, request) {
  const OpenAI = library('openai');
  const client = new OpenAI({ apiKey, organization: null, project: null, baseURL: baseURL + '/v1', maxRetries: 0, timeout: 20000 });
  if (mode === 'models') {
    for await (const model of client.models.list()) out({ model: { id: model.id, name: model.id } });
    return;
  }
  const stream = client.chat.completions.stream(request);
  stream.on('content', (text) => out({ text }));
  const completion = await stream.finalChatCompletion();
  const choice = completion.choices[0];
  for (const call of choice.message.tool_calls ?? [])
    out({ call: { id: call.id, name: call.function.name, arguments: JSON.parse(call.function.arguments || '{}') } });
  out({ end: { stop: choice.finish_reason, model: completion.model, input: completion.usage?.prompt_tokens ?? 0, output: completion.usage?.completion_tokens ?? 0 } });
}

async function main() {
  const env = process.env;
  const request = env.MODE === 'ask' ? JSON.parse(fs.readFileSync(env.REQUEST_FILE, 'utf8')) : null;
  const run = env.PROVIDER === 'anthropic' ? anthropic : openai;
  try {
    await run(env.MODE, env.BASE_URL, env.PROVIDER_KEY, request);
  } catch (error) {
    out({ refused: String(error && error.message ? error.message : error).split(env.PROVIDER_KEY).join('***') });
  }
}

main();
