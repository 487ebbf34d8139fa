function encodeCallBody(args) {
  if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
    const bytes = args instanceof ArrayBuffer
      ? new Uint8Array(args)
      : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return { contentType: 'application/octet-stream', data: bytes };
  }
  // An argument object may name its own message form under this marker.
  const marker = '__orvane_to_ipc__';
  const data = JSON.stringify(args === undefined ? {} : args, (key, value) =>
    value !== null && typeof value === 'object' && typeof value[marker] === 'function'
      ? value[marker]()
      : value,
  );
  return { contentType: 'application/json', data };
}
