import { call } from '../bridge';

export const deleteDBKnowledgeDoc = (id: string) => call<void>('DeleteDBKnowledgeDoc', id);
