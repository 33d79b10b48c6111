/** The address line: whole when the sidebar is open, else only its fourth part. */
export function addressLabel(address: string, open: boolean): string {
  if (open) return `IP: ${address}`;
  return address.split('.')[3] || 'IP';
}
