// What the back end's benchmarks share besides scripts/lib/measure.mjs: a
// student signed in through the e-mailed code, and a run of wrk.
import { execFileSync } from 'node:child_process';

export async function signIn(url, anonKey, serviceKey, email) {
  const post = (p, body, key = anonKey) =>
    fetch(`${url}${p}`, {
      method: 'POST',
      headers: { apikey: key, authorization: `Bearer ${key}`, 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
  // Codes go only to addresses with a sign-in, made with the service key.
  await post('/auth/v1/admin/users', { email, email_confirm: true }, serviceKey);
  const sent = await post('/auth/v1/otp', { email });
  if (!sent.ok) throw new Error(`otp: ${sent.status}`);
  const mails = await (await fetch(`${url}/local/v1/outbox`)).json();
  const code = /\b(\d{6})\b/.exec(mails.find((m) => m.to === email).text)[1];
  const session = await (await post('/auth/v1/verify', { email, token: code, type: 'email' })).json();
  return session.access_token;
}

function toMs(text) {
  const m = /^([\d.]+)(us|ms|s)$/.exec(text);
  if (!m) return NaN;
  return Number(m[1]) * (m[2] === 'us' ? 0.001 : m[2] === 's' ? 1000 : 1);
}

// Requests a second, latency quantiles in ms and failures of a wrk run.
export function wrk(url, headers, connections, duration) {
  const args = ['-t', String(Math.min(connections, 4)), '-c', String(connections), '-d', `${duration}s`, '--latency'];
  for (const [k, v] of Object.entries(headers)) args.push('-H', `${k}: ${v}`);
  const out = execFileSync('wrk', [...args, url], { encoding: 'utf8' });
  const rps = Number(/Requests\/sec:\s+([\d.]+)/.exec(out)?.[1]);
  const total = Number(/(\d+) requests in/.exec(out)?.[1]);
  const p50 = toMs(/^\s+50%\s+(\S+)/m.exec(out)?.[1] ?? '');
  const p99 = toMs(/^\s+99%\s+(\S+)/m.exec(out)?.[1] ?? '');
  const non2xx = Number(/Non-2xx or 3xx responses: (\d+)/.exec(out)?.[1] ?? 0);
  const errors = /Socket errors: (.*)/.exec(out)?.[1] ?? '';
  return { rps, total, p50, p99, non2xx, errors };
}
